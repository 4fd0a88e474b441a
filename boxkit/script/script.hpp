// The script language: a line-oriented way to call the routines as the application would.
//
// A script is parsed and checked as a whole (syntax, unknown names, variables used before they
// are assigned) into a Program; an Interpreter then runs it, or one statement at a time, on a
// simulated PC (or on a machine that shows that PC's screen), keeping its variables between runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/io/sink.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/render/charset.hpp>
#include <boxkit/runtime/value.hpp>

namespace boxkit::script {

// A place in a script: line and column from 1; columns count characters, not bytes.
struct SourcePos {
    uint32_t line = 0;
    uint32_t column = 0;
    bool operator==(const SourcePos&) const = default;
};

// An error found while parsing, checking or running a script. what() is "FILE:LINE:COLUMN: message".
class ScriptError : public std::runtime_error {
public:
    ScriptError(std::string file, SourcePos pos, std::string message);
    const std::string& file() const noexcept { return file_; }
    SourcePos pos() const noexcept { return pos_; }
    const std::string& message() const noexcept { return message_; }

private:
    std::string file_;
    SourcePos pos_;
    std::string message_;
};

struct Builtin;
struct Code;
class Waits;

// One statement of a parsed program. Its expression lives in the program's compiled code: the
// statement is a small handle into it, valid as long as a copy of its Program is.
struct Statement {
    enum class Kind : uint8_t { Call, Print, Assign };
    SourcePos pos;       // where the statement starts
    Kind kind = Kind::Call;

    // True when the outermost expression is a call, of a routine or of a builtin.
    bool isCall() const noexcept { return call_; }
    // Assign: the variable, upper case; empty otherwise.
    std::string_view target() const noexcept;

private:
    friend class Compiler;
    friend class Interpreter;
    friend struct WrittenExpr;
    bool call_ = false;
    uint32_t begin_ = 0;         // the first word of its code
    const Code* code_ = nullptr;
};

struct Program {
    std::string file;
    std::vector<Statement> statements;
    std::shared_ptr<const Code> code;  // what the statements point into
};

// A statement's expression as written, built again as a tree for tools that look at a script
// without running it (a program keeps no tree): literals with their values (an array of literals
// as an array of its elements), variables and calls by their upper-case names, and whether an
// argument is passed by reference.
struct WrittenExpr {
    enum class Kind : uint8_t { Literal, Variable, Array, Call };
    Kind kind = Kind::Literal;
    Value literal;               // Literal (NIL for an empty position)
    std::string name;            // Variable, Call: upper case
    bool byReference = false;    // a call argument written @name
    Routine routine = nullptr;   // Call of a routine of the runtime's table
    const Builtin* builtin = nullptr;  // Call of a builtin
    std::vector<WrittenExpr> children;  // the elements of an array, the arguments of a call

    static WrittenExpr of(const Statement& s);
};

struct ParseOptions {
    std::string file = "<script>";  // the name errors show
    uint32_t firstLine = 1;         // the line number of the source's first line
    std::vector<std::string> assigned;  // variables already assigned, any case (a REPL's)
};

// Parses and checks a whole script; throws ScriptError at the first error found.
Program parse(std::string_view source, const ParseOptions& options = {});

// Told of what a running script does, in order.
class Observer {
public:
    virtual ~Observer() = default;
    // A statement is about to run.
    virtual void statementStarted(const Statement& s) { (void)s; }
    // A routine of the runtime's table is about to be entered, its arguments evaluated.
    virtual void routineEntered(std::string_view name, SourcePos at) { (void)name, (void)at; }
    // Whether routineReturned is to be shown the arguments. Without, a call's literal arguments
    // are handed to the routine as the views they are, and no value is made of them.
    virtual bool seesArguments() const { return true; }
    // That routine returned result; args are the arguments it was handed, evaluated (none when
    // seesArguments says so).
    virtual void routineReturned(std::string_view name, SourcePos at, std::span<const Argument> args,
                                 const Value& result) {
        (void)name, (void)at, (void)args, (void)result;
    }
    // A statement whose outermost expression is a call finished; name is upper case.
    virtual void callResult(const Statement& s, std::string_view name, const Value& result) {
        (void)s, (void)name, (void)result;
    }
    // A ? statement printed this value.
    virtual void printed(const Statement& s, const Value& value) { (void)s, (void)value; }
};

class Interpreter {
public:
    // Routines and builtins both on the simulated PC. SLEEP and INKEY wait on waits (null:
    // SLEEP returns at once, INKEY gives 0).
    explicit Interpreter(SimPc& pc, Observer* observer = nullptr, Waits* waits = nullptr)
        : Interpreter(pc, pc, observer, waits) {}
    // The routines run on machine; the builtins (screens, mode, CURDIR) use screen, which is
    // the simulated PC whose video memory machine shows.
    Interpreter(SimPc& screen, Pc& machine, Observer* observer = nullptr, Waits* waits = nullptr)
        : pc_(screen), machine_(machine), observer_(observer), waits_(waits) {}

    void setObserver(Observer* observer) noexcept { observer_ = observer; }
    void setWaits(Waits* waits) noexcept { waits_ = waits; }

    // Runs every statement in order; at a runtime error throws ScriptError naming the program's
    // file, after the statements before it have run and with nothing after it run.
    void run(const Program& program);
    // Runs one statement and returns its value: the call's result, the printed or the assigned
    // value. file names the script in a ScriptError.
    Value execute(const Statement& statement, const std::string& file);

    // Variables by their name in any case; null when not assigned.
    const Value* variable(std::string_view name) const;
    void setVariable(std::string_view name, Value value);
    // The assigned variables' names in upper case, sorted.
    std::vector<std::string> variableNames() const;

private:
    // A variable's place; an entry may exist before its first assignment.
    struct Variable {
        Value value;
        bool assigned = false;
    };
    // The value of a statement's expression; lastCall_ names its outermost call.
    Value eval(const Statement& s, const std::string& file);
    void bind(const Code& code);
    Value call(uint32_t word, uint32_t column, size_t base, const Statement& s, const std::string& file);

    SimPc& pc_;
    Pc& machine_;
    Observer* observer_;
    Waits* waits_;
    std::map<std::string, Variable, std::less<>> variables_;
    // The variables of the code last run, by its name index.
    uint64_t boundTo_ = 0;
    std::vector<Variable*> bound_;
    // The evaluation stack: the views the routines read, and beside each the value that owns
    // its storage (NIL for a literal, whose view points into the program's code).
    std::vector<Arg> views_;
    std::vector<Value> owners_;
    std::vector<Argument> handed_;  // a call's arguments as an observer is shown them
    std::string_view lastCall_;
};

// A value as a ? statement prints it in text: NIL, numbers, .T./.F., strings as code page 437
// glyphs (or their ASCII shapes), dates YYYY-MM-DD, arrays {a, b}, a BLOCK as {||}.
std::string valueText(const Value& v, Charset charset = Charset::Utf8);
// The same text streamed; arrays of any depth are written without recursion.
void writeValueText(Sink& out, const Value& v, Charset charset);

}  // namespace boxkit::script
