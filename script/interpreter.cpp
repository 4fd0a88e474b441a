/*
 * Runs a parsed script by walking its expression trees: run() takes the statements in order,
 * execute() evaluates one and reports or assigns its value, and eval() works out operands before
 * the call that takes them. Variables are kept under upper-case names and outlast a run, so a
 * later program sees them. Errors from routines, builtins and array building leave as ScriptError
 * with the position of the expression. valueText() gives the printed form of a value.
 */
#include <charconv>
#include <cstdio>

#include "render/cp437.hpp"
#include "script/builtins.hpp"
#include "script/script.hpp"

namespace boxkit::script {

void Interpreter::run(const Program& program) {
    for (const Statement& s : program.statements) execute(s, program.file);
}

Value Interpreter::execute(const Statement& statement, const std::string& file) {
    if (observer_) observer_->statementStarted(statement);
    Value v = eval(statement.expr, file);
    // The observer gets the call's result before the same value is reported as printed or stored.
    if (observer_ && statement.isCall()) observer_->callResult(statement, statement.expr.name, v);
    switch (statement.kind) {
        case Statement::Kind::Print:
            if (observer_) observer_->printed(statement, v);
            break;
        case Statement::Kind::Assign:
            variables_.insert_or_assign(statement.target, v);
            break;
        case Statement::Kind::Call:
            break;
    }
    return v;
}

Value Interpreter::eval(const Expr& e, const std::string& file) {
    switch (e.kind) {
        case Expr::Kind::Literal:
            return e.literal;
        case Expr::Kind::Variable: {
            const auto it = variables_.find(e.name);
            // parse() makes the same check but accepts the names in its options.assigned, which
            // need not have a value here.
            if (it == variables_.end()) throw ScriptError(file, e.pos, "variable '" + e.name + "' is used before it is assigned");
            return it->second;
        }
        case Expr::Kind::Array: {
            std::vector<Value> elements;
            elements.reserve(e.children.size());
            for (const Expr& c : e.children) elements.push_back(eval(c, file));
            try {
                return Value::array(std::move(elements));
            } catch (const RuntimeError& err) {
                throw ScriptError(file, e.pos, err.what());
            }
        }
        case Expr::Kind::Call:
            break;
    }
    std::vector<Value> values;
    values.reserve(e.children.size());
    // Arguments are evaluated left to right, and the calls nested in them have finished before
    // this one is announced.
    for (const Expr& c : e.children) values.push_back(eval(c, file));
    try {
        if (e.builtin) return e.builtin->fn(values, pc_, observer_);
        std::vector<Argument> args;
        args.reserve(values.size());
        // Each argument is given the address of an element of values, so values must not grow or
        // shrink until the observer has seen them below.
        for (size_t k = 0; k < values.size(); ++k) args.push_back({&values[k], e.children[k].byReference});
        if (observer_) observer_->routineEntered(e.name, e.pos);
        Value result = call(e.routine, args, machine_);
        // Not reached when the routine throws, so an entry may have no matching return.
        if (observer_) observer_->routineReturned(e.name, e.pos, args, result);
        return result;
    } catch (const BuiltinError& err) {
        throw ScriptError(file, e.pos, e.name + ": " + err.what());
    } catch (const RuntimeError& err) {
        throw ScriptError(file, e.pos, e.name + ": " + err.what());
    }
}

const Value* Interpreter::variable(std::string_view name) const {
    // The pointer leads into the map, so a later assignment to the name shows through it.
    const auto it = variables_.find(upperName(name));
    return it == variables_.end() ? nullptr : &it->second;
}

void Interpreter::setVariable(std::string_view name, Value value) { variables_.insert_or_assign(upperName(name), std::move(value)); }

std::vector<std::string> Interpreter::variableNames() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : variables_) names.push_back(name);
    return names;
}

std::string valueText(const Value& v, Charset charset) {
    switch (v.kind()) {
        case Value::Kind::Nil:
            return "NIL";
        case Value::Kind::Numeric: {
            if (!v.isDouble()) return std::to_string(v.asInt());
            char buf[64];
            // Writes the shortest digits that read back as the same double, so 0.1 gives 0.1;
            // to_chars adds no zero byte, hence the end pointer.
            const auto r = std::to_chars(buf, buf + sizeof buf, v.asDouble());
            return std::string(buf, r.ptr);
        }
        case Value::Kind::Logical:
            return v.asLogical() ? ".T." : ".F.";
        case Value::Kind::Character: {
            std::string out;
            for (const char c : v.bytes()) out += glyphFor(charset, static_cast<uint8_t>(c));
            return out;
        }
        case Value::Kind::Date: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year(), v.month(), v.day());
            return buf;
        }
        case Value::Kind::Array: {
            std::string out = "{";
            bool first = true;
            for (const Value& e : v.elements()) {
                if (!first) out += ", ";
                first = false;
                out += valueText(e, charset);
            }
            return out + "}";
        }
        case Value::Kind::Block:
            return "{||}";
    }
    return {};
}

}  // namespace boxkit::script
