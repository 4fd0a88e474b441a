// Translates a script into a Lua chunk that makes the same calls through the Lua module, so that
// each example runs both ways. The chunk is called with the PC, the module, and two functions:
// result(line, name, value), told of each statement whose outermost expression is a call (as
// the JSON report lists them), which returns the value, and show(value) for each `?`.
//
//   bk2lua SCRIPT   prints the chunk; status 2 with the parser's message for a bad script.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <boxkit/script/script.hpp>

namespace {

using boxkit::Value;
using Expr = boxkit::script::WrittenExpr;
using boxkit::script::Statement;

std::string luaString(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03u", b);
            out += buf;
        }
    }
    return out + "\"";
}

std::string luaNumber(const Value& v) {
    if (!v.isDouble()) return std::to_string(v.asInt());
    // A float literal whatever its value, so that Lua keeps it a float as the script does.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%a", v.asDouble());
    return buf;
}

struct Translator {
    int refs = 0;
    std::string before, after;  // refs made before a statement and read back after it

    std::string expr(const Expr& e) {
        switch (e.kind) {
            case Expr::Kind::Literal: return literal(e.literal);
            case Expr::Kind::Variable: return "v." + e.name;
            case Expr::Kind::Array: {
                std::string out = "{n = " + std::to_string(e.children.size());
                for (const Expr& c : e.children) out += ", " + expr(c);
                return out + "}";
            }
            case Expr::Kind::Call: {
                std::string out = "pc:" + e.name + "(";
                for (size_t k = 0; k < e.children.size(); ++k) {
                    const Expr& c = e.children[k];
                    if (k != 0) out += ", ";
                    if (c.byReference) {
                        std::string r = std::to_string(++refs);
                        r.insert(0, 1, 'r');
                        before.append("local ").append(r).append(" = boxkit.ref(v.").append(c.name).append(") ");
                        after.append(" v.").append(c.name).append(" = ").append(r).append(".value");
                        out += r;
                    } else {
                        out += expr(c);
                    }
                }
                return out + ")";
            }
        }
        return "nil";
    }

    static std::string literal(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Nil: return "nil";
            case Value::Kind::Logical: return v.asLogical() ? "true" : "false";
            case Value::Kind::Numeric: return luaNumber(v);
            case Value::Kind::Character: return luaString(v.bytes());
            case Value::Kind::Array: {  // an array written with literals only
                std::string out = "{n = " + std::to_string(v.elements().size());
                for (const Value& e : v.elements()) out += ", " + literal(e);
                return out + "}";
            }
            case Value::Kind::Date:
                return "boxkit.date(" + std::to_string(v.year()) + ", " + std::to_string(v.month()) + ", " +
                       std::to_string(v.day()) + ")";
            case Value::Kind::Block: return "boxkit.block";
        }
        return "nil";
    }

    std::string statement(const Statement& s) {
        before.clear();
        after.clear();
        const Expr written = Expr::of(s);
        std::string body = expr(written);
        if (s.isCall()) body = "result(" + std::to_string(s.pos.line) + ", \"" + written.name + "\", " + body + ")";
        switch (s.kind) {
            case Statement::Kind::Call: break;
            case Statement::Kind::Print: body = "show(" + body + ")"; break;
            case Statement::Kind::Assign: body = "v." + std::string(s.target()) + " = " + body; break;
        }
        return "do " + before + body + after + " end\n";
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bk2lua SCRIPT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "bk2lua: cannot read " << argv[1] << "\n";
        return 2;
    }
    const std::string source(std::istreambuf_iterator<char>(in), {});
    try {
        boxkit::script::ParseOptions options;
        options.file = argv[1];
        const auto program = boxkit::script::parse(source, options);
        Translator t;
        std::cout << "-- " << argv[1] << ", translated\nlocal pc, boxkit, result, show = ...\nlocal v = {}\n";
        for (const Statement& s : program.statements) std::cout << t.statement(s);
    } catch (const boxkit::script::ScriptError& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    return std::cout.flush() ? 0 : 1;
}
