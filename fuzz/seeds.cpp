// Writes the seed corpora of the fuzz targets from the example scripts:
//   make_seeds EXAMPLES_DIR CORPUS_DIR
// script/: the scripts themselves; routines/: each routine call in them and its argument list,
// in the decoder's encoding; text, html, png/: the screen each script leaves; ansi, gif/: the
// last few screens it showed, as frames; png/ also a font for each.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/cell.hpp>
#include <boxkit/script/script.hpp>

namespace fs = std::filesystem;
using namespace boxkit;

namespace {

void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// A value in the decoder's encoding (see decoder.hpp); strings past 63 bytes are cut.
void encode(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Nil: out += '\0'; return;
        case Value::Kind::Character: {
            const std::string_view b = v.bytes().substr(0, 63);
            out += '\1';
            out += static_cast<char>(b.size());
            out += b;
            return;
        }
        case Value::Kind::Numeric:
            if (!v.isDouble() && v.asInt() >= -32768 && v.asInt() <= 32767) {
                out += '\3';
                put16(out, static_cast<uint16_t>(v.asInt()));
            } else {
                const double d = v.asDouble();
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                out += '\4';
                out += '\5';  // eight raw bytes of a double
                for (int k = 0; k < 8; ++k) out += static_cast<char>(bits >> (8 * k) & 0xFF);
            }
            return;
        case Value::Kind::Logical: out += '\5'; out += static_cast<char>(v.asLogical()); return;
        case Value::Kind::Date: out += '\6'; return;
        case Value::Kind::Array: {
            const auto& e = v.elements();
            out += '\7';
            out += static_cast<char>(e.size() < 8 ? e.size() : 7);
            for (size_t k = 0; k < e.size() && k < 7; ++k) encode(out, e[k]);
            return;
        }
        case Value::Kind::Block: out += '\x08'; return;
    }
}

// A literal's value; NIL for anything the seed cannot know without running the script.
Value literalOf(const script::WrittenExpr& e) {
    if (e.kind == script::WrittenExpr::Kind::Literal) return e.literal;
    if (e.kind == script::WrittenExpr::Kind::Array) {
        std::vector<Value> elems;
        for (const auto& c : e.children) elems.push_back(literalOf(c));
        return Value::array(std::move(elems));
    }
    return Value();
}

// Keeps the screen before each statement, and the last one.
struct Screens : script::Observer {
    SimPc* pc = nullptr;
    std::vector<Snapshot> shown;
    void statementStarted(const script::Statement&) override { keep(); }
    void keep() {
        const Snapshot s = Snapshot::of(*pc);
        if (shown.empty() || !(shown.back() == s)) shown.push_back(s);
    }
};

std::string bytesOf(const Snapshot& s) { return std::string(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_seeds EXAMPLES_DIR CORPUS_DIR\n";
        return 2;
    }
    const fs::path examples = argv[1], corpus = argv[2];
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() != ".bk") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string source = ss.str();
        const std::string name = entry.path().stem().string();
        write(corpus / "script" / (name + ".bk"), source);

        script::ParseOptions options;
        options.file = entry.path().filename().string();
        const script::Program program = script::parse(source, options);
        const auto table = routines();
        int k = 0;
        for (const script::Statement& s : program.statements) {
            const script::WrittenExpr e = script::WrittenExpr::of(s);
            if (e.kind != script::WrittenExpr::Kind::Call || !e.routine) continue;
            size_t index = 0;
            while (index < table.size() && table[index].routine != e.routine) ++index;
            // The routine, mode 3, no printers, every other call recorded, the arguments.
            std::string seed{static_cast<char>(index), '\0', '\0', static_cast<char>(k % 2),
                             static_cast<char>(e.children.size())};
            for (const auto& arg : e.children) {
                seed += static_cast<char>(arg.byReference);
                encode(seed, literalOf(arg));
            }
            write(corpus / "routines" / (name + "-" + std::to_string(++k)), seed);
        }

        SimPc pc;
        Screens screens;
        screens.pc = &pc;
        script::Interpreter interpreter(pc, &screens);
        interpreter.run(program);
        screens.keep();
        const Snapshot& last = screens.shown.back();
        const char mode = last.mode == 7 ? '\x10' : '\0';
        for (const char* target : {"text", "html", "png"}) write(corpus / target / name, mode + bytesOf(last));
        // A PSF1 font (magic 36h 04h, mode 0, 16 bytes a glyph) of glyphs cut from the screen,
        // read from the bytes after the flags, which are the screen as well.
        std::string font = std::string(1, static_cast<char>(0x80 | mode)) + "\x36\x04" + std::string(1, '\0') + "\x10";
        font += bytesOf(last).substr(0, 4000) + bytesOf(last).substr(0, 96);
        write(corpus / "png" / (name + "-font"), font);
        std::string frames(1, mode);
        const size_t from = screens.shown.size() > 3 ? screens.shown.size() - 3 : 0;
        for (size_t f = from; f < screens.shown.size(); ++f) frames += bytesOf(screens.shown[f]);
        write(corpus / "ansi" / name, frames);
        write(corpus / "gif" / name, frames);
    }
    return 0;
}
