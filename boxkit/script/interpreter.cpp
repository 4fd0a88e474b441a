/*
 * Runs compiled statements on a stack machine and turns expressions and values back into readable
 * form. run passes statements to execute, which has eval walk the postfix words and hands call
 * words to call. The operand stack is two vectors kept the same length: views_ holds what routines
 * read, owners_ the values behind those views, with a nil owner marking a literal or NIL.
 * Variables live in variables_ by upper-case name and are reached through bound_, which bind must
 * fill for the current Code first. WrittenExpr::of walks the same words without executing them, so
 * a change to the word layout must be made in both walks.
 */
#include <charconv>
#include <cstdio>

#include <boxkit/pc/ascii.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/code.hpp>
#include <boxkit/script/script.hpp>
#include <boxkit/io/sink.hpp>
#include <boxkit/runtime/numtext.hpp>
#include <boxkit/runtime/walk.hpp>

namespace boxkit::script {

namespace {

// The value at a place of the stack: its owner, or for a literal a value made from its view.
Value valueAt(const Arg& view, const Value& owner) { return owner.isNil() && view.type != NIL ? Value::of(view) : owner; }

}  // namespace

void Interpreter::run(const Program& program) {
    // An exception from one statement ends the loop; assignments made by earlier statements stay.
    for (const Statement& s : program.statements) execute(s, program.file);
}

// The expression is evaluated before anything is stored, so an assignment whose expression throws
// leaves the variable's old value in place.
Value Interpreter::execute(const Statement& statement, const std::string& file) {
    if (observer_) observer_->statementStarted(statement);
    Value v = eval(statement, file);
    // Postfix order runs the outermost call last, so for a call statement lastCall_ names that
    // call and not one among its arguments.
    if (observer_ && statement.isCall()) observer_->callResult(statement, lastCall_, v);
    switch (statement.kind) {
        case Statement::Kind::Print:
            if (observer_) observer_->printed(statement, v);
            break;
        case Statement::Kind::Assign: {
            // The first word of an assignment is the bare name index of its target, not an
            // operation, which is why eval starts one word later. bound_ matches this code because
            // eval has just ensured it.
            Variable& target = *bound_[statement.code_->words[statement.begin_]];
            target.value = v;
            target.assigned = true;
            break;
        }
        case Statement::Kind::Call:
            break;
    }
    return v;
}

// Resolves the code's name indexes to entries of variables_ once, so eval needs no lookup by name.
// try_emplace keeps an existing entry, so values carry over from one Code to the next. bound_
// holds pointers into variables_, so an entry must not be removed while it is bound.
void Interpreter::bind(const Code& code) {
    bound_.resize(code.names.size());
    for (size_t k = 0; k < code.names.size(); ++k) bound_[k] = &variables_.try_emplace(code.names[k]).first->second;
    boundTo_ = code.id;
}

Value Interpreter::eval(const Statement& s, const std::string& file) {
    const Code& code = *s.code_;
    // Compared by id and not by address: ids are distinct within the process, so a new Code at the
    // address of a destroyed one is still bound afresh.
    if (code.id != boundTo_) bind(code);
    // Both stacks are cleared here because a statement that threw may have left operands behind.
    views_.clear();
    owners_.clear();
    const uint32_t* w = code.words.data() + s.begin_ + (s.kind == Statement::Kind::Assign ? 1 : 0);
    while (true) {
        const uint32_t word = *w++;
        switch (op::kindOf(word)) {
            case op::Const:
                // A literal pushes only its view. The nil owner marks it, and a Value is made from
                // the view later, only where one is needed.
                views_.push_back(code.constants[op::indexOf(word)]);
                owners_.emplace_back();
                break;
            case op::Nil:
                views_.emplace_back();
                owners_.emplace_back();
                break;
            case op::Var:
            case op::Ref: {
                // The column word must be consumed even when no error needs it, or the loop would
                // take it for an operation.
                const uint32_t column = *w++;
                const Variable& v = *bound_[op::indexOf(word)];
                if (!v.assigned)
                    throw ScriptError(file, {s.pos.line, column},
                                      "variable '" + code.names[op::indexOf(word)] + "' is used before it is assigned");
                Arg view = v.value.arg();
                // The flag goes on this stack entry's copy of the view, so the same variable used
                // elsewhere without a reference stays unflagged.
                if (op::kindOf(word) == op::Ref) view.flags |= BYREF;
                views_.push_back(view);
                owners_.push_back(v.value);
                break;
            }
            case op::Array: {
                const size_t n = op::indexOf(word);
                // The elements are the top n entries, read from the lowest up to keep their
                // written order. With n = 0 base is the stack's size and the array comes out
                // empty.
                const size_t base = views_.size() - n;
                std::vector<Value> elements;
                elements.reserve(n);
                for (size_t k = base; k < views_.size(); ++k) elements.push_back(valueAt(views_[k], owners_[k]));
                views_.resize(base);
                owners_.resize(base);
                try {
                    owners_.push_back(Value::array(std::move(elements)));
                } catch (const RuntimeError& err) {
                    // An array word carries no column, so the error takes the statement's
                    // position.
                    throw ScriptError(file, s.pos, err.what());
                }
                views_.push_back(owners_.back().arg());
                break;
            }
            case op::Call: {
                // The inline field has 7 bits: column 90 is held in the word itself, while 130 is
                // stored as 0 there and follows as a word of its own, which must then be stepped
                // over.
                const uint32_t column = op::inlineColumnOf(word) != 0 ? op::inlineColumnOf(word) : *w++;
                const size_t base = views_.size() - op::argCountOf(word);
                // The arguments stay on the stack until the callee returns, since it reads them in
                // place; only then are they replaced by the result.
                Value result = call(word, column, base, s, file);
                views_.resize(base);
                owners_.resize(base);
                owners_.push_back(std::move(result));
                views_.push_back(owners_.back().arg());
                break;
            }
            default:
                break;
        }
        // Tests the saved operation word, never a column word: column 8 has the same bit set as
        // Last and would end the expression early.
        if (word & op::Last) break;
    }
    return valueAt(views_.back(), owners_.back());
}

Value Interpreter::call(uint32_t word, uint32_t column, size_t base, const Statement& s, const std::string& file) {
    const SourcePos at{s.pos.line, column};
    // The argument count field has 15 bits, so the count fits 16 bits without loss.
    const auto n = static_cast<uint16_t>(views_.size() - base);
    if (word & op::BuiltinBit) {
        const Builtin& b = builtins()[op::calleeOf(word)];
        lastCall_ = b.name;
        // Builtins take a contiguous run of Values, so literals, which have only views so far, get
        // their owners here. NIL positions already hold a nil value.
        for (size_t k = base; k < views_.size(); ++k)
            if (owners_[k].isNil() && views_[k].type != NIL) owners_[k] = Value::of(views_[k]);
        try {
            return b.fn(std::span<const Value>(owners_.data() + base, n), pc_, waits_);
        } catch (const BuiltinError& err) {
            throw ScriptError(file, at, std::string(b.name) + ": " + err.what());
        } catch (const RuntimeError& err) {
            throw ScriptError(file, at, std::string(b.name) + ": " + err.what());
        }
    }
    const RoutineEntry& r = routines()[op::calleeOf(word)];
    lastCall_ = r.name;
    // An observer may refuse a call as the runtime would (a RuntimeError): it stops the run there.
    try {
        if (observer_) observer_->routineEntered(r.name, at);
        ValueResult result;
        // Routines read the views directly, BYREF flags included, so no Values are built for
        // literal arguments on this path.
        r.routine(ArgList(views_.data() + base, n), result, machine_);
        Value out = result.take();
        if (observer_) {
            handed_.clear();
            // Values for literals are made only for an observer that looks at arguments; otherwise
            // handed_ stays empty.
            if (observer_->seesArguments())
                for (size_t k = base; k < views_.size(); ++k) {
                    if (owners_[k].isNil() && views_[k].type != NIL) owners_[k] = Value::of(views_[k]);
                    // These pointers lead into owners_ and hold only during the callback below,
                    // because the stack is cut back once this call returns.
                    handed_.push_back({&owners_[k], (views_[k].flags & BYREF) != 0});
                }
            observer_->routineReturned(r.name, at, handed_, out);
        }
        return out;
    } catch (const RuntimeError& err) {
        throw ScriptError(file, at, std::string(r.name) + ": " + err.what());
    }
}

const Value* Interpreter::variable(std::string_view name) const {
    const auto it = variables_.find(asciiUpper(name));
    // An entry that bind created but nothing has assigned counts as absent, just like an unknown
    // name.
    return it == variables_.end() || !it->second.assigned ? nullptr : &it->second.value;
}

void Interpreter::setVariable(std::string_view name, Value value) {
    // An existing entry is updated in place, so code already bound to it sees the new value
    // without binding again.
    Variable& v = variables_[asciiUpper(name)];
    v.value = std::move(value);
    v.assigned = true;
}

std::vector<std::string> Interpreter::variableNames() const {
    std::vector<std::string> names;
    for (const auto& [name, v] : variables_)
        if (v.assigned) names.push_back(name);
    return names;
}

namespace {

// A literal's view as written: an array of literals as an array of its elements.
WrittenExpr writtenLiteral(const Arg& a) {
    // Recursion gives a constant array the same tree shape as one built by an array word: {1, {2,
    // 3}} becomes a node with two children, the second having two of its own.
    WrittenExpr e;
    if (a.type != ARRAY) {
        e.literal = Value::of(a);
        return e;
    }
    e.kind = WrittenExpr::Kind::Array;
    for (uint16_t k = 0; k < a.len; ++k) e.children.push_back(writtenLiteral(a.elems[k]));
    return e;
}

}  // namespace

// Rebuilds the tree with one stack of finished subexpressions: an array or call word takes its
// operands off the top as children and is pushed in their place.
WrittenExpr WrittenExpr::of(const Statement& s) {
    const Code& code = *s.code_;
    std::vector<WrittenExpr> stack;
    const uint32_t* w = code.words.data() + s.begin_ + (s.kind == Statement::Kind::Assign ? 1 : 0);
    while (true) {
        const uint32_t word = *w++;
        WrittenExpr e;
        switch (op::kindOf(word)) {
            case op::Const: e = writtenLiteral(code.constants[op::indexOf(word)]); break;
            case op::Nil: break;
            case op::Var:
            case op::Ref:
                ++w;
                e.kind = Kind::Variable;
                e.name = code.names[op::indexOf(word)];
                e.byReference = op::kindOf(word) == op::Ref;
                break;
            case op::Array:
            case op::Call: {
                const size_t n = op::kindOf(word) == op::Array ? op::indexOf(word) : op::argCountOf(word);
                const auto base = static_cast<std::ptrdiff_t>(stack.size() - n);
                // The top n nodes become the children in written order; the resize then drops the
                // emptied ones.
                e.children.assign(std::make_move_iterator(stack.begin() + base), std::make_move_iterator(stack.end()));
                stack.resize(static_cast<size_t>(base));
                if (op::kindOf(word) == op::Array) {
                    e.kind = Kind::Array;
                    // Leaves before the column step below, because an array word has no column
                    // word after it.
                    break;
                }
                if (op::inlineColumnOf(word) == 0) ++w;
                e.kind = Kind::Call;
                if (word & op::BuiltinBit) {
                    e.builtin = &builtins()[op::calleeOf(word)];
                    e.name = e.builtin->name;
                } else {
                    e.routine = routines()[op::calleeOf(word)].routine;
                    e.name = routines()[op::calleeOf(word)].name;
                }
                break;
            }
            default:
                break;
        }
        // The outermost operation comes last, so its node is the whole tree and is returned
        // without being pushed.
        if (word & op::Last) return e;
        stack.push_back(std::move(e));
    }
}

void writeValueText(Sink& out, const Value& v, Charset charset) {
    walkValue(
        v,
        [&](const Value& e) {
            switch (e.kind()) {
                case Value::Kind::Nil:
                    out.write("NIL");
                    break;
                case Value::Kind::Numeric: {
                    char buf[maxDoubleChars];
                    const auto r = e.isDouble() ? doubleChars(buf, buf + sizeof buf, e.asDouble())
                                                : std::to_chars(buf, buf + sizeof buf, e.asInt());
                    // to_chars writes no terminating zero, so the length comes from the end
                    // pointer.
                    out.write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
                    break;
                }
                case Value::Kind::Logical:
                    out.write(e.asLogical() ? ".T." : ".F.");
                    break;
                case Value::Kind::Character:
                    for (const char c : e.bytes()) out.write(glyphFor(charset, static_cast<uint8_t>(c)));
                    break;
                case Value::Kind::Date: {
                    char buf[16];
                    // Zero padding keeps the form fixed, so year 987 is written 0987. A negative
                    // return means formatting failed, and then nothing is written.
                    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", e.year(), e.month(), e.day());
                    out.write(std::string_view(buf, n > 0 ? static_cast<size_t>(n) : 0));
                    break;
                }
                case Value::Kind::Array:
                case Value::Kind::Block:
                    out.write("{||}");
                    break;
            }
        },
        [&] { out.put('{'); }, [&] { out.write(", "); }, [&] { out.put('}'); });
}

std::string valueText(const Value& v, Charset charset) {
    StringSink out;
    writeValueText(out, v, charset);
    // Copied into a string of its own because the sink ends with this function.
    return std::string(out.text());
}

}  // namespace boxkit::script
