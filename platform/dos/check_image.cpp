// Checks a linked DOS program (its ELF image, before it becomes a .COM) for
// the contracts that make its 16-bit calls sound, and fails the build with
// what broke them. Run by platform/dos/dos.cmake after every link:
//
//   check_image LISTING SYMBOLS [--stack-args NAME=BYTES]...
//               [--gates NAME,...] [--ends NAME,...] [--chains NAME,...]
//
// LISTING is the image's code as "objdump -d -w -M suffix -m i8086" lists
// it, SYMBOLS its symbols as "nm -n -S -C" does (dos.cmake writes both).
//
// The compiled code is built by g++ as 32-bit code (.code16gcc) and its
// calls are then made 16-bit ones (near-calls.sh): a call pushes a 2-byte
// return address, not the 4 bytes the compiler counted. That is sound only
// while
// - every call and return is a 16-bit one, and no call is indirect (a
//   function pointer could lead to code that returns otherwise);
// - no compiled function reads anything at or above its return address:
//   its arguments there would be 2 bytes off. With -mregparm=3 a function
//   of at most three argument words takes them all in registers; a
//   variadic one, one with more words, or code built without the flag
//   takes them from the stack;
// - a routine that takes a fourth argument from the stack removes it
//   itself ("ret $n"): only the assembly routines named by --stack-args,
//   each with the bytes it removes.
// With --gates, every "int" is in one of the routines named there, which
// keep the 32-bit registers the compiled code relies on (bios.S), or in
// one named by --ends: a routine that ends the program, so that nothing
// returns to compiled code after its interrupt (a call to it does not come
// back either). With --chains, the interrupt handlers named there may pass
// on to the handler they replaced with a far jump: they are entered by an
// interrupt, never called by compiled code.
//
// The compiled code is the part between the linker script's
// __compiled_start and __compiled_end (platform/dos/link.ld).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Symbol {
    unsigned Address = 0, Size = 0;
    std::string Name;  // demangled
};

struct Instruction {
    unsigned Address = 0, Length = 0;
    std::string Mnemonic, Operands;
};

// A demangled name without its "(anonymous namespace)::".
std::string WithoutAnonymous(std::string name) {
    const std::string anonymous = "(anonymous namespace)::";
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;) name.erase(at, anonymous.size());
    return name;
}

// "DosDiskFree(unsigned char, ...)" -> "DosDiskFree"; "Video" -> "Video".
std::string BaseName(const std::string& demangled) {
    std::string name = WithoutAnonymous(demangled);
    std::string base = name.substr(0, name.find('('));
    size_t colon = base.rfind("::");
    return colon == std::string::npos ? base : base.substr(colon + 2);
}

std::vector<std::string> Split(const std::string& list, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(list);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The parameters of a demangled name in argument words (4 bytes each): a
// view or a 64-bit number by value takes two. -1 for a variadic function.
int ArgumentWords(const std::string& demangled) {
    std::string name = WithoutAnonymous(demangled);
    size_t open = name.find('(');
    if (open == std::string::npos) return 0;
    int depth = 0, words = 0;
    std::string parameter;
    auto count = [&] {
        if (parameter.find_first_not_of(' ') == std::string::npos || parameter == "void") return;
        bool byValue = parameter.find('&') == std::string::npos && parameter.find('*') == std::string::npos;
        bool wide = parameter.find("TextView") != std::string::npos || parameter.find("long long") != std::string::npos;
        words += byValue && wide ? 2 : 1;
        parameter.clear();
    };
    for (size_t i = open + 1; i < name.size(); ++i) {
        char ch = name[i];
        if (ch == '(' || ch == '<') ++depth;
        if ((ch == ')' || ch == '>') && depth-- == 0) break;
        if (ch == ',' && depth == 0) {
            count();
            parameter.clear();
            continue;
        }
        parameter += ch;
    }
    count();
    return name.find("...") != std::string::npos ? -1 : words;
}

// The operands of an AT&T instruction, split at the commas outside
// parentheses.
std::vector<std::string> OperandList(const std::string& text) {
    std::vector<std::string> list;
    std::string current;
    int depth = 0;
    for (char ch : text) {
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (ch == ',' && depth == 0) {
            list.push_back(current);
            current.clear();
        } else if (ch != ' ') {
            current += ch;
        }
    }
    if (!current.empty()) list.push_back(current);
    return list;
}

// A memory operand "disp(base,index,scale)": its displacement and base
// register; false for a register or an immediate.
bool MemoryOperand(const std::string& operand, long& displacement, std::string& base) {
    size_t open = operand.find('(');
    if (open == std::string::npos) return false;
    std::string disp = operand.substr(0, open);
    size_t colon = disp.find(':');  // a segment override: "%es:"
    if (colon != std::string::npos) disp = disp.substr(colon + 1);
    displacement = disp.empty() ? 0 : std::strtol(disp.c_str(), nullptr, 0);
    size_t end = operand.find_first_of(",)", open);
    base = operand.substr(open + 1, end - open - 1);
    return true;
}

long Immediate(const std::string& operand) { return std::strtol(operand.c_str() + 1, nullptr, 0); }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The address a direct branch or call leads to ("5f4 <Name+0x12>"), or 0.
unsigned Target(const std::string& operands) {
    if (operands.empty() || operands[0] == '*') return 0;
    return static_cast<unsigned>(std::strtoul(operands.c_str(), nullptr, 16));
}

struct Checker {
    std::string Image;
    std::vector<Symbol> Symbols;
    std::map<unsigned, Instruction> Code;
    unsigned CompiledStart = 0, CompiledEnd = 0;
    std::map<std::string, long> StackArgs;  // base name -> bytes removed
    std::set<std::string> Gates, Ends, Chains;
    bool CheckInts = false;
    std::vector<std::string> Faults;
    std::set<std::string> Causes;

    const Symbol* SymbolAt(unsigned address) const {
        const Symbol* found = nullptr;
        for (const Symbol& s : Symbols)
            if (s.Address <= address && address < s.Address + (s.Size ? s.Size : 1)) found = &s;
        return found;
    }

    std::string Where(unsigned address) const {
        const Symbol* s = SymbolAt(address);
        char text[32];
        std::snprintf(text, sizeof text, "%x", address);
        return s ? s->Name + " at " + text : std::string("at ") + text;
    }

    void Fault(unsigned address, const std::string& what) {
        const Instruction& in = Code[address];
        Faults.push_back(Where(address) + " (" + in.Mnemonic + " " + in.Operands + "): " + what);
    }

    bool Compiled(unsigned address) const { return address >= CompiledStart && address < CompiledEnd; }

    // Bytes the routine at address removes from the stack on return.
    long Removes(unsigned address) const {
        const Symbol* s = SymbolAt(address);
        if (!s || s->Address != address) return 0;
        auto found = StackArgs.find(BaseName(s->Name));
        return found == StackArgs.end() ? 0 : found->second;
    }

    // Every instruction, wherever it is.
    void CheckEveryInstruction() {
        for (const auto& [address, in] : Code) {
            const std::string& m = in.Mnemonic;
            bool chain = m == "ljmpw" && SymbolAt(address) && Chains.count(BaseName(SymbolAt(address)->Name));
            if (!chain && (m == "calll" || m == "retl" || m == "lcalll" || m == "lcallw" || m == "lretl" ||
                           m == "lretw" || m == "ljmpl" || m == "ljmpw" || m == "iretl")) {
                Fault(address, "a 32-bit or far call or return");
                Causes.insert("calls and returns must be 16-bit near ones (near-calls.sh)");
            }
            if ((m == "callw" || m == "calll") && !in.Operands.empty() && in.Operands[0] == '*') {
                Fault(address, "an indirect call");
                Causes.insert("an indirect call (a function pointer or a virtual function): only direct calls are checked to return the 16-bit way");
            }
            if (Compiled(address) && StartsWith(m, "jmp") && !in.Operands.empty() && in.Operands[0] == '*') {
                Fault(address, "an indirect jump");
                Causes.insert("an indirect jump (a jump table, or a call through a pointer): the stack cannot be followed through it; the code is compiled with -fno-jump-tables");
            }
            if (StartsWith(m, "ret") && !in.Operands.empty()) {
                const Symbol* s = SymbolAt(address);
                if (!s || !StackArgs.count(BaseName(s->Name))) {
                    Fault(address, "removes arguments from the stack");
                    Causes.insert(Compiled(address)
                                      ? "a compiled function takes arguments on the stack (ret $n): it has more than three argument words"
                                      : "an assembly routine removes stack arguments but is not listed with --stack-args in platform/dos/dos.cmake");
                } else if (Immediate(in.Operands) != StackArgs.at(BaseName(s->Name))) {
                    Fault(address, "removes other than the bytes listed with --stack-args");
                    Causes.insert("an assembly routine's ret $n differs from its --stack-args entry");
                }
            }
            if (CheckInts && (m == "int" || m == "int3" || m == "into")) {
                const Symbol* s = SymbolAt(address);
                std::string base = s ? BaseName(s->Name) : "";
                if (!Gates.count(base) && !Ends.count(base)) {
                    Fault(address, "an interrupt outside the register-keeping gates");
                    Causes.insert("a BIOS or DOS call may change the upper halves of EBX, ESI, EDI and EBP, which the compiled code keeps across calls: call the interrupt through a gate of bios.S (Video, Keyboard, Dos)");
                }
            }
        }
    }

    // Follows the stack pointer through a compiled function from its entry,
    // along every branch, and reports each access at or above its return
    // address.
    void CheckFrame(const Symbol& function) {
        unsigned end = function.Address + function.Size;
        // Per instruction reached: the bytes pushed since entry, and the
        // depth at which the base pointer was made a frame pointer (-1: it
        // is none).
        struct State {
            long Depth, Frame;
        };
        std::map<unsigned, State> seen;
        std::vector<std::pair<unsigned, State>> work{{function.Address, {0, -1}}};
        bool readsArguments = false, isLost = false;
        // Calls to assembly routines right after a push: argument pushes
        // when the stack cannot be followed (the routine left them).
        std::vector<unsigned> pushedFor;
        auto lost = [&](unsigned address, const std::string& what) {
            Fault(address, what);
            Causes.insert("the stack pointer cannot be followed through a compiled function");
            isLost = true;
        };
        auto reach = [&](unsigned address, State state, unsigned from) {
            if (address < function.Address || address >= end) return;
            auto found = seen.find(address);
            if (found == seen.end())
                work.push_back({address, state});
            else if (found->second.Depth != state.Depth)
                lost(from, "the stack depth differs where two paths meet");
        };
        while (!work.empty()) {
            auto [address, state] = work.back();
            work.pop_back();
            if (seen.count(address)) {
                reach(address, state, address);
                continue;
            }
            auto found = Code.find(address);
            if (found == Code.end()) continue;
            seen[address] = state;
            const Instruction& in = found->second;
            const std::string& m = in.Mnemonic;
            std::vector<std::string> ops = OperandList(in.Operands);
            std::string last = ops.empty() ? "" : ops.back();
            bool toStack = last == "%esp" || last == "%sp";
            bool toBase = last == "%ebp" || last == "%bp";
            long& depth = state.Depth;
            long& frame = state.Frame;

            // What the instruction reads or writes in memory, before it
            // moves the stack pointer (a lea into the stack pointer only
            // moves it).
            for (const std::string& op : ops) {
                long disp;
                std::string base;
                if (!MemoryOperand(op, disp, base) || (StartsWith(m, "lea") && toStack)) continue;
                long above = base == "%esp" || base == "%sp"                    ? disp - depth
                             : (base == "%ebp" || base == "%bp") && frame >= 0 ? disp - frame
                                                                                : -1;
                if (above >= 0) {
                    Fault(address, "reaches into its caller's stack, byte " + std::to_string(above) +
                                       " from its return address, where stack arguments would be");
                    readsArguments = true;
                }
            }

            if (StartsWith(m, "push") || StartsWith(m, "pop")) {
                long size = m == "pushal" || m == "popal"   ? 32
                            : m == "pushaw" || m == "popaw" ? 16
                            : m.back() == 'l'               ? 4
                                                            : 2;
                depth += StartsWith(m, "push") ? size : -size;
                if (StartsWith(m, "pop") && toBase) frame = -1;
            } else if ((StartsWith(m, "sub") || StartsWith(m, "add")) && toStack && ops[0][0] == '$') {
                depth += StartsWith(m, "sub") ? Immediate(ops[0]) : -Immediate(ops[0]);
            } else if (StartsWith(m, "lea") && toStack) {
                long disp;
                std::string base;
                if (MemoryOperand(ops[0], disp, base) && base == "%esp")
                    depth -= disp;
                else
                    lost(address, "changes the stack pointer in a way this check cannot follow");
            } else if (StartsWith(m, "mov") && ops.size() == 2 && (ops[0] == "%esp" || ops[0] == "%sp") && toBase) {
                frame = depth;
            } else if (StartsWith(m, "mov") && ops.size() == 2 && (ops[0] == "%ebp" || ops[0] == "%bp") && toStack &&
                       frame >= 0) {
                depth = frame;
            } else if (StartsWith(m, "leave")) {
                if (frame < 0) lost(address, "leaves a frame it did not set up");
                depth = frame - (m == "leavew" ? 2 : 4);
                frame = -1;
            } else if (toStack) {
                lost(address, "changes the stack pointer in a way this check cannot follow");
            } else if (toBase) {
                frame = -1;
            }

            unsigned next = address + in.Length;
            if (StartsWith(m, "call")) {
                // The assembly routines take their arguments in registers,
                // all but the stack arguments listed for them.
                unsigned target = Target(in.Operands);
                auto before = found == Code.begin() ? Code.end() : std::prev(found);
                if (target != 0 && !Compiled(target) && Removes(target) == 0 && before != Code.end() &&
                    before->first >= function.Address && StartsWith(before->second.Mnemonic, "push"))
                    pushedFor.push_back(address);
                depth -= Removes(target);
                // A routine that ends the program does not come back.
                const Symbol* callee = SymbolAt(target);
                if (!callee || callee->Address != target || !Ends.count(BaseName(callee->Name)))
                    reach(next, state, address);
            } else if (StartsWith(m, "ret") || StartsWith(m, "iret")) {
                if (depth != 0)
                    lost(address, "returns with " + std::to_string(depth) + " bytes of its own still on the stack");
            } else if (StartsWith(m, "j")) {
                unsigned target = Target(in.Operands);
                if (target >= function.Address && target < end)
                    reach(target, state, address);
                else if (depth != 0)  // a tail call: the callee must find the return address on top
                    lost(address, "jumps out with " + std::to_string(depth) + " bytes of its own on the stack");
                if (!StartsWith(m, "jmp")) reach(next, state, address);
            } else if (m != "hlt" && m != "ud2") {
                reach(next, state, address);
            }
        }
        if (isLost && !pushedFor.empty()) {
            for (unsigned address : pushedFor)
                Fault(address, "pushes an argument for an assembly routine, which takes them in registers");
            Causes.insert("the compiled code passes arguments on the stack to the assembly routines: it was not compiled with -mregparm=3 (platform/dos/dos.cmake)");
        }
        if (readsArguments) {
            int words = ArgumentWords(function.Name);
            if (words < 0)
                Causes.insert(function.Name + " is variadic: its arguments come on the stack. Give it a fixed argument list");
            else if (words <= 3)
                Causes.insert(function.Name + " takes " + std::to_string(words) +
                              " argument words and still reads them from the stack: the code was not compiled with -mregparm=3 (platform/dos/dos.cmake)");
            else
                Causes.insert(function.Name + " takes " + std::to_string(words) +
                              " argument words: only three go in registers, the rest on the stack. Pass fewer or pack them");
        }
    }

    bool Load(const std::string& listingFile, const std::string& symbolsFile) {
        std::ifstream symbols(symbolsFile);
        for (std::string line; std::getline(symbols, line);) {
            std::istringstream in(line);
            std::string address, second, third;
            in >> address >> second >> third;
            Symbol s;
            s.Address = static_cast<unsigned>(std::strtoul(address.c_str(), nullptr, 16));
            std::string type = second;
            if (second.size() == 8 && third.size() == 1) {
                s.Size = static_cast<unsigned>(std::strtoul(second.c_str(), nullptr, 16));
                type = third;
                std::getline(in >> std::ws, s.Name);
            } else {
                s.Name = third;
                std::string rest;
                if (std::getline(in, rest)) s.Name += rest;
            }
            if (s.Name == "__compiled_start") CompiledStart = s.Address;
            if (s.Name == "__compiled_end") CompiledEnd = s.Address;
            if ((type == "t" || type == "T") && !StartsWith(s.Name, "__")) Symbols.push_back(s);
        }
        // A symbol without a size runs to the next one.
        for (size_t i = 0; i < Symbols.size(); ++i)
            if (Symbols[i].Size == 0 && i + 1 < Symbols.size()) Symbols[i].Size = Symbols[i + 1].Address - Symbols[i].Address;

        std::ifstream listing(listingFile);
        for (std::string line; std::getline(listing, line);) {
            // "     b1a:\t66 55                \tpushl  %ebp"
            size_t colon = line.find(":\t");
            if (colon == std::string::npos) continue;
            size_t tab = line.find('\t', colon + 2);
            Instruction in;
            in.Address = static_cast<unsigned>(std::strtoul(line.c_str(), nullptr, 16));
            std::istringstream bytes(line.substr(colon + 2, tab == std::string::npos ? std::string::npos : tab - colon - 2));
            for (std::string byte; bytes >> byte;) ++in.Length;
            if (tab == std::string::npos || in.Length == 0) continue;
            std::string text = line.substr(tab + 1);
            // Prefixes objdump shows on their own ("rep stosl ...", "addr32 ...").
            std::istringstream words(text);
            std::string word;
            while (words >> word && (word == "rep" || word == "repz" || word == "repnz" || word == "lock" ||
                                     word == "addr32" || word == "addr16" || word == "data32" || word == "data16" ||
                                     word == "cs" || word == "ds" || word == "es" || word == "ss" || word == "fs" ||
                                     word == "gs"))
                ;
            in.Mnemonic = word;
            std::getline(words >> std::ws, in.Operands);
            size_t comment = in.Operands.find(" <");
            if (comment != std::string::npos && Target(in.Operands) == 0) in.Operands.erase(comment);
            Code[in.Address] = in;
        }
        return !Symbols.empty() && !Code.empty() && CompiledEnd >= CompiledStart && CompiledEnd != 0;
    }

    void Run() {
        CheckEveryInstruction();
        for (const Symbol& s : Symbols)
            if (Compiled(s.Address)) CheckFrame(s);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LISTING SYMBOLS [--stack-args NAME=BYTES]... [--gates NAME,...] [--ends NAME,...] [--chains NAME,...]\n", argv[0]);
        return 2;
    }
    Checker check;
    // Faults are told by program: "INSTALL.lst" reports as INSTALL.COM.
    check.Image = argv[1];
    check.Image = check.Image.substr(0, check.Image.rfind('.')) + ".COM";
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--stack-args") {
            size_t equals = value.find('=');
            check.StackArgs[value.substr(0, equals)] = std::strtol(value.c_str() + equals + 1, nullptr, 0);
        } else if (option == "--gates") {
            for (const std::string& name : Split(value, ',')) check.Gates.insert(name);
            check.CheckInts = true;
        } else if (option == "--ends") {
            for (const std::string& name : Split(value, ',')) check.Ends.insert(name);
        } else if (option == "--chains") {
            for (const std::string& name : Split(value, ',')) check.Chains.insert(name);
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], option.c_str());
            return 2;
        }
    }
    if (!check.Load(argv[1], argv[2])) {
        std::fprintf(stderr, "%s: cannot read the code in %s and the symbols in %s (no __compiled_start/__compiled_end?)\n", argv[0], argv[1], argv[2]);
        return 2;
    }
    check.Run();
    if (check.Faults.empty()) return 0;
    size_t shown = 0;
    for (const std::string& fault : check.Faults)
        if (shown++ < 30) std::fprintf(stderr, "%s: %s\n", check.Image.c_str(), fault.c_str());
    if (check.Faults.size() > shown) std::fprintf(stderr, "%s: and %zu more\n", check.Image.c_str(), check.Faults.size() - 30);
    // Stack arguments for the assembly routines explain why the stack
    // cannot be followed.
    const std::string general = "the stack pointer cannot be followed through a compiled function";
    if (check.Causes.size() > 1) check.Causes.erase(general);
    for (const std::string& cause : check.Causes) std::fprintf(stderr, "%s: error: %s\n", check.Image.c_str(), cause.c_str());
    return 1;
}
