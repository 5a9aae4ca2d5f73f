// Checks a linked DOS program (its ELF image, before it becomes a .COM) for
// the contracts that make its 16-bit calls sound, and fails the build with
// what broke them. Run by platform/dos/dos.cmake after every link:
//
//   check_image LISTING SYMBOLS [--stack-args NAME=BYTES]...
//               [--gates NAME,...] [--ends NAME,...] [--chains NAME,...]
//               [--stack-reserve BYTES]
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
//   itself ("ret $n"): only the assembly routines named by --stack-args
//   (INSTALL.COM has none), each with the bytes every one of its returns
//   removes.
// With --gates, every "int" is in one of the routines named there, which
// keep the 32-bit registers the compiled code relies on (bios.S), or in
// one named by --ends: a routine that ends the program, so that nothing
// returns to compiled code after its interrupt (a call to it does not come
// back either). With --chains, the interrupt handlers named there may pass
// on to the handler they replaced with a far jump: they are entered by an
// interrupt, never called by compiled code.
//
// A .COM program shares its one segment with its stack, which starts at
// FFFEh, or lower in a memory block under 64 KB (no lower than the
// program's LowestStackStart symbol, where its start-up code refuses to
// run), and grows down towards the end of .bss. The check works out the
// most the stack may hold: the deepest path of calls from _start (each
// routine's own pushes, 2 bytes per return address, 6 per interrupt), each
// interrupt handler once on top, and --stack-reserve bytes for the BIOS,
// DOS and hardware interrupts, which it cannot see into. It prints that
// figure and fails when it does not fit; recursion, a loop that keeps
// pushing and a handler that allows interrupts have no bound and fail too.
//
// Compiled code must not take a fixed number for a pointer: in real mode
// "*(u8*)0x484" is byte 484h of the program's own segment, not of the BIOS
// data area. Its absolute memory operands must lie in the program's data;
// another segment is reached through an operand that names it (%gs:, %fs:
// or %es:, inline asm: a segment accessor).
//
// The helpers g++ calls on its own for what the program cannot have
// (64-bit division, atexit) are placed at 0 by link.ld; a call to any code
// the image does not hold is refused with what asked for it.
//
// The compiled code is the part between the linker script's
// __compiled_start and __compiled_end (platform/dos/link.ld); the data
// runs from there to __bss_end.
#include <algorithm>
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

// Whether the operands of a branch or call name where it leads ("5f4
// <Name+0x12>"), not a register or memory word holding it ("*%ax").
bool Direct(const std::string& operands) {
    size_t end = operands.find(' ');
    std::string address = operands.substr(0, end);
    return !address.empty() && address.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The address a direct branch or call leads to, or 0.
unsigned Target(const std::string& operands) {
    return Direct(operands) ? static_cast<unsigned>(std::strtoul(operands.c_str(), nullptr, 16)) : 0;
}

// The name objdump gives a branch's target: "0 <__udivdi3>" -> "__udivdi3".
std::string TargetName(const std::string& operands) {
    size_t open = operands.find('<'), close = operands.find_first_of("+>", open);
    return open == std::string::npos || close == std::string::npos ? "" : operands.substr(open + 1, close - open - 1);
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", value);
    return text;
}

// "56906" -> "56,906".
std::string Grouped(long value) {
    std::string digits = std::to_string(value), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') text += ',';
        text += digits[i];
    }
    return text;
}

// How an instruction moves the stack pointer. depth: the bytes pushed
// since the routine's entry; frame: the depth at which the base pointer
// was made a frame pointer (-1: it is none). Returns what it cannot
// follow, or "".
// assembly: hand-written code, which may give the stack a new start before
// anything is on it (the start-up code keeps SP inside its memory block).
std::string MoveStack(const std::string& m, const std::vector<std::string>& ops, long& depth, long& frame,
                      bool assembly) {
    std::string last = ops.empty() ? "" : ops.back();
    bool toStack = last == "%esp" || last == "%sp";
    bool toBase = last == "%ebp" || last == "%bp";
    bool fromStack = !ops.empty() && (ops[0] == "%esp" || ops[0] == "%sp");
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
        if (!MemoryOperand(ops[0], disp, base) || base != "%esp") return "changes the stack pointer in a way this check cannot follow";
        depth -= disp;
    } else if (StartsWith(m, "mov") && ops.size() == 2 && fromStack && toStack) {
        // movzwl %sp, %esp: the same stack pointer, its upper half cleared
    } else if (StartsWith(m, "mov") && ops.size() == 2 && fromStack && toBase) {
        frame = depth;
    } else if (StartsWith(m, "mov") && ops.size() == 2 && (ops[0] == "%ebp" || ops[0] == "%bp") && toStack &&
               frame >= 0) {
        depth = frame;
    } else if (assembly && StartsWith(m, "mov") && ops.size() == 2 && toStack && depth == 0 && frame < 0) {
        // A new start for the stack before anything is on it.
    } else if (StartsWith(m, "cmp") || StartsWith(m, "test")) {
        // Only read: the start-up code compares SP with the least it needs.
    } else if (StartsWith(m, "leave")) {
        if (frame < 0) return "leaves a frame it did not set up";
        depth = frame - (m == "leavew" ? 2 : 4);
        frame = -1;
    } else if (toStack) {
        return "changes the stack pointer in a way this check cannot follow";
    } else if (toBase) {
        frame = -1;
    }
    return "";
}

struct Checker {
    std::string Image;
    std::vector<Symbol> Symbols;
    std::map<unsigned, Instruction> Code;
    unsigned CompiledStart = 0, CompiledEnd = 0;
    std::map<std::string, long> StackArgs;  // base name -> bytes removed
    std::set<std::string> Gates, Ends, Chains;
    bool CheckInts = false;
    unsigned BssEnd = 0, Start = 0;
    // Where SP starts at the least: FFFEh, or the end of the smallest memory
    // block the program accepts (LowestStackStart, from its start-up code).
    unsigned StackStart = 0xFFFE;
    long StackReserve = 0;
    std::vector<std::string> Faults;
    std::set<std::string> Causes;
    std::string StackFigure;

    // What the code from one entry on asks of the stack, over every path
    // and every call.
    struct StackUse {
        long Bytes = 0;        // the most it pushes below its return address
        unsigned Via = 0;      // the routine called on the deepest path (0: none)
        bool Returns = false;  // some path returns
        bool EnablesInterrupts = false;
        std::vector<std::pair<unsigned, long>> Returned;  // each return: the bytes it removes
    };
    std::map<unsigned, StackUse> Uses;
    std::vector<unsigned> Walking;  // the entries being walked, outermost first

    std::string NameAt(unsigned address) const {
        const Symbol* s = SymbolAt(address);
        return s ? BaseName(s->Name) : Hex(address);
    }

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
        Faults.push_back(Where(address) + " (" + in.Mnemonic + (in.Operands.empty() ? "" : " " + in.Operands) + "): " + what);
    }

    // Why compiled code calls a routine that is not in the image: the
    // helpers g++ calls on its own, which link.ld places at 0 so that the
    // link goes through and this check can say what asked for them.
    static std::string Missing(const std::string& name) {
        static const std::set<std::string> division = {"__udivdi3", "__divdi3", "__umoddi3", "__moddi3", "__udivmoddi4", "__divmoddi4"};
        if (division.count(name))
            return "a 64-bit division or remainder (" + name + "): g++ calls libgcc for it, whose 32-bit code is not linked. Divide 32-bit numbers";
        if (name == "atexit" || name == "__cxa_atexit")
            return "a static with a destructor (" + name + "): g++ registers the destructor at run time, and nothing runs destructors in a .COM program. Give it no destructor";
        return "a call to " + name + ", which is neither in the program nor in its runtime (platform/dos/runtime.cpp)";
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
            bool indirect = !in.Operands.empty() && in.Operands[0] == '*';
            // An indirect call is refused as such, whatever its width.
            if (!chain && !(m == "calll" && indirect) &&
                (m == "calll" || m == "retl" || m == "lcalll" || m == "lcallw" || m == "lretl" || m == "lretw" ||
                 m == "ljmpl" || m == "ljmpw" || m == "iretl")) {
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
            // A ret $n of a listed routine is checked against its entry by
            // CheckStackArgs; any other removes arguments no caller expects.
            const Symbol* routine = SymbolAt(address);
            if (StartsWith(m, "ret") && !in.Operands.empty() && (!routine || !StackArgs.count(BaseName(routine->Name)))) {
                Fault(address, "removes arguments from the stack");
                Causes.insert(Compiled(address) && routine ? TooManyArguments(*routine)
                                                           : "an assembly routine removes stack arguments but is not listed with --stack-args in platform/dos/dos.cmake");
            }
            if ((StartsWith(m, "call") || StartsWith(m, "j")) && Direct(in.Operands) && !Code.count(Target(in.Operands))) {
                std::string name = TargetName(in.Operands);
                Fault(address, "calls " + name + ", which the program does not hold");
                Causes.insert(Missing(name));
            }
            if (Compiled(address) && !StartsWith(m, "lea") && !StartsWith(m, "call") && !StartsWith(m, "j"))
                for (const std::string& op : OperandList(in.Operands)) {
                    // A segment accessor names its segment (inline asm with
                    // a %gs: or %fs: operand, as Linux's boot code does).
                    if (op.empty() || op[0] == '$' || StartsWith(op, "%es:") || StartsWith(op, "%fs:") ||
                        StartsWith(op, "%gs:") || (op[0] == '%' && op.find(':') == std::string::npos))
                        continue;
                    long address16 = 0;
                    std::string base;
                    if (!MemoryOperand(op, address16, base)) {
                        std::string number = op.substr(op.find(':') + 1);
                        address16 = std::strtol(number.c_str(), nullptr, 0);
                    } else if (!base.empty()) {
                        continue;  // a displacement from a register: an offset, not an address
                    }
                    if (address16 < static_cast<long>(CompiledEnd) || address16 >= static_cast<long>(BssEnd)) {
                        Fault(address, "addresses " + Hex(static_cast<unsigned>(address16) & 0xFFFF) +
                                           " of the program's own segment, outside its data");
                        Causes.insert("compiled code takes a fixed number for a pointer (*(u8*)0x484): that addresses the program's own segment (DS), not the BIOS data area (0040h) or any other. Reach those through a segment accessor (inline asm with a %gs: or %fs: operand; GS holds the BIOS data area) or in bios.S");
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
            bool toStack = !ops.empty() && (ops.back() == "%esp" || ops.back() == "%sp");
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

            std::string unfollowed = MoveStack(m, ops, depth, frame, false);
            if (!unfollowed.empty()) lost(address, unfollowed);

            unsigned next = address + in.Length;
            if (StartsWith(m, "call")) {
                // A call to a routine the image does not hold is refused with
                // its cause (CheckEveryInstruction); what it would remove from
                // the stack is unknown, so the path is not followed past it.
                unsigned target = Target(in.Operands);
                if (Direct(in.Operands) && !Code.count(target)) continue;
                // The assembly routines take their arguments in registers,
                // all but the stack arguments listed for them.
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
                Causes.insert(TooManyArguments(function));
        }
    }

    static std::string TooManyArguments(const Symbol& function) {
        return function.Name + " takes " + std::to_string(ArgumentWords(function.Name)) +
               " argument words: only three go in registers, the rest on the stack. Pass fewer or pack them";
    }

    // Whether the int at this instruction is function 4Ch of int 21h,
    // which ends the program: AH set to 4Ch right before it.
    bool EndsProgram(std::map<unsigned, Instruction>::const_iterator at) const {
        if (at->second.Operands != "$0x21" || at == Code.begin()) return false;
        const Instruction& before = std::prev(at)->second;
        std::vector<std::string> ops = OperandList(before.Operands);
        if (ops.size() != 2 || ops[0][0] != '$') return false;
        return (before.Mnemonic == "movb" && ops[1] == "%ah" && Immediate(ops[0]) == 0x4C) ||
               (before.Mnemonic == "movw" && ops[1] == "%ax" && (Immediate(ops[0]) >> 8) == 0x4C);
    }

    // Follows the code from entry on along every branch and into every
    // call (compiled or assembly alike) and works out the most it pushes
    // at once: the frame of each routine plus the deepest of its callees,
    // 2 bytes for each return address and 6 for each interrupt it raises.
    // The result is kept per entry; a call back into an entry still being
    // walked is recursion, whose depth has no bound.
    const StackUse& UseFrom(unsigned entry) {
        auto known = Uses.find(entry);
        if (known != Uses.end()) return known->second;
        StackUse use;
        Walking.push_back(entry);
        struct State {
            long Depth, Frame;
        };
        std::map<unsigned, long> seen;
        std::map<unsigned, int> deepened;
        std::vector<std::pair<unsigned, State>> work{{entry, {0, -1}}};
        while (!work.empty()) {
            auto [address, state] = work.back();
            work.pop_back();
            // Where paths meet with different depths (an assembly routine
            // that leaves for RefuseToRun from two depths; compiled code
            // has that refused by CheckFrame), the deeper one counts: the
            // code from there on is walked again with it. A loop that
            // pushes on every turn would deepen for ever.
            auto met = seen.find(address);
            if (met != seen.end() && met->second >= state.Depth) continue;
            if (met != seen.end() && ++deepened[address] > 8) {
                Fault(address, "the stack grows on every turn of a loop");
                Causes.insert("a loop pushes more than it pops: the stack it needs has no bound");
                continue;
            }
            auto at = Code.find(address);
            if (at == Code.end()) continue;
            seen[address] = state.Depth;
            const Instruction& in = at->second;
            const std::string& m = in.Mnemonic;
            std::vector<std::string> ops = OperandList(in.Operands);
            long before = state.Depth;
            std::string unfollowed = MoveStack(m, ops, state.Depth, state.Frame, !Compiled(address));
            if (!unfollowed.empty() && !Compiled(address)) {
                Fault(address, unfollowed);
                Causes.insert("the stack pointer cannot be followed through an assembly routine");
            }
            use.Bytes = std::max({use.Bytes, before, state.Depth});
            if (m == "sti") use.EnablesInterrupts = true;
            unsigned next = address + in.Length;
            if (StartsWith(m, "call")) {
                unsigned target = Target(in.Operands);
                // Refused with its cause already; what it removes is unknown.
                if (Direct(in.Operands) && !Code.count(target)) continue;
                bool returns = true;
                if (Direct(in.Operands) && Code.count(target)) {
                    auto cycle = std::find(Walking.begin(), Walking.end(), target);
                    if (cycle != Walking.end()) {
                        std::string path;
                        for (auto step = cycle; step != Walking.end(); ++step) path += NameAt(*step) + " -> ";
                        Fault(address, "calls " + NameAt(target) + ", which is still running: recursion");
                        Causes.insert("recursion (" + path + NameAt(target) +
                                      "): the stack it needs has no bound. Write it as a loop");
                    } else {
                        const StackUse& callee = UseFrom(target);
                        if (before + 2 + callee.Bytes > use.Bytes) {
                            use.Bytes = before + 2 + callee.Bytes;
                            use.Via = target;
                        }
                        use.EnablesInterrupts |= callee.EnablesInterrupts;
                        returns = callee.Returns;
                    }
                }
                if (!returns) continue;
                state.Depth -= Removes(target);
                if (Code.count(next) && SymbolAt(next) == SymbolAt(address)) {
                    work.push_back({next, state});
                } else {
                    Fault(address, NameAt(target) + " can return, and this call is the last instruction of " +
                                       NameAt(address) + ": the return would run on into what follows");
                    Causes.insert("a routine returns past the end of its caller: " + NameAt(target) +
                                  " can return, and nothing of " + NameAt(address) +
                                  " follows its call (DosMain must end the program with ProgramExit)");
                }
            } else if (m == "int" || m == "int3" || m == "into") {
                use.Bytes = std::max(use.Bytes, before + 6);
                if (!EndsProgram(at)) work.push_back({next, state});
            } else if (StartsWith(m, "ret") || StartsWith(m, "iret")) {
                use.Returns = true;
                use.Returned.push_back({address, ops.empty() ? 0 : Immediate(ops[0])});
            } else if (StartsWith(m, "j") || StartsWith(m, "loop")) {
                if (Direct(in.Operands)) work.push_back({Target(in.Operands), state});
                if (!StartsWith(m, "jmp")) work.push_back({next, state});
            } else if (!StartsWith(m, "ljmp") && !StartsWith(m, "lret") && m != "ud2") {
                // A far jump or return goes on in code of another segment.
                work.push_back({next, state});
            }
        }
        Walking.pop_back();
        return Uses[entry] = use;
    }

    // "_start 0 -> DosMain 36 -> ShowResultBox 12 -> Video 38": the
    // deepest path from entry on, with the bytes each routine on it pushes
    // itself.
    std::string DeepestPath(unsigned entry) const {
        std::string path;
        std::set<unsigned> shown;
        for (auto use = Uses.find(entry); use != Uses.end() && shown.insert(use->first).second;) {
            auto callee = use->second.Via ? Uses.find(use->second.Via) : Uses.end();
            long own = use->second.Bytes - (callee == Uses.end() ? 0 : 2 + callee->second.Bytes);
            path += (path.empty() ? "" : " -> ") + NameAt(use->first) + " " + Grouped(own);
            use = callee;
        }
        return path;
    }

    // The worst stack the program may need against the room it has: the
    // deepest path from the start-up code, plus each interrupt handler
    // once on top (entered through an interrupt, each runs with interrupts
    // off, so none is entered twice at once), plus what the BIOS, DOS,
    // resident programs and hardware interrupts push beyond the 6 bytes of
    // an interrupt, which this check cannot see (--stack-reserve). The
    // stack starts at FFFEh, or at the end of a smaller memory block DOS gave
    // the program, no lower than LowestStackStart, which the start-up code
    // refuses to go under; it must not reach the end of .bss.
    void CheckStack() {
        long path = UseFrom(Start).Bytes;
        long handlers = 0;
        for (const Symbol& s : Symbols) {
            bool handler = false;
            for (auto at = Code.lower_bound(s.Address); at != Code.end() && at->first < s.Address + s.Size; ++at)
                handler = handler || StartsWith(at->second.Mnemonic, "iret");
            if (!handler) continue;
            const StackUse& use = UseFrom(s.Address);
            handlers += 6 + use.Bytes;
            if (use.EnablesInterrupts) {
                Faults.push_back(Where(s.Address) + ": an interrupt handler turns interrupts back on");
                Causes.insert("an interrupt handler that turns interrupts back on (sti) may be entered again before it ends: the stack it needs has no bound");
            }
        }
        long worst = path + handlers + StackReserve, room = static_cast<long>(StackStart) - static_cast<long>(BssEnd);
        std::string parts = Grouped(path) + " on the deepest path (" + DeepestPath(Start) + "), " + Grouped(handlers) +
                            " for the interrupt handlers, " + Grouped(StackReserve) +
                            " kept for the BIOS, DOS and hardware interrupts";
        StackFigure = "stack: at most " + Grouped(worst) + " bytes of " + Grouped(room) + " free from the end of .bss (" +
                      Hex(BssEnd) + ") to " + Hex(StackStart) + ": " + parts;
        if (worst > room)
            Causes.insert("the stack may need " + Grouped(worst) + " bytes, but only " + Grouped(room) +
                          " are free between the end of the program (.bss, " + Hex(BssEnd) +
                          ") and " + Hex(StackStart) + ", where SP starts at the least (LowestStackStart, from MEMORY_KB in platform/dos/start.S): the deepest path is " + DeepestPath(Start) +
                          " (the bytes each pushes itself). Keep large arrays in static storage");
    }

    // Every return of a routine listed with --stack-args removes exactly
    // the bytes listed: its callers count on it.
    void CheckStackArgs() {
        for (const Symbol& s : Symbols) {
            auto listed = StackArgs.find(BaseName(s.Name));
            if (listed == StackArgs.end()) continue;
            for (auto [address, removed] : UseFrom(s.Address).Returned)
                if (removed != listed->second) {
                    Fault(address, "a return of " + listed->first + " removes " + std::to_string(removed) + " bytes, not the " +
                                       std::to_string(listed->second) + " of its --stack-args entry");
                    Causes.insert("an assembly routine listed with --stack-args returns without removing exactly the listed bytes (ret $n): its callers' stack would be off by the difference");
                }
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
            if (s.Name == "__bss_end") BssEnd = s.Address;
            if (s.Name == "LowestStackStart") StackStart = s.Address;
            if (s.Name == "_start") Start = s.Address;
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
            if (comment != std::string::npos && !Direct(in.Operands)) in.Operands.erase(comment);
            Code[in.Address] = in;
        }
        return !Symbols.empty() && !Code.empty() && CompiledEnd >= CompiledStart && CompiledEnd != 0 && BssEnd != 0 &&
               Code.count(Start);
    }

    void Run() {
        CheckEveryInstruction();
        for (const Symbol& s : Symbols)
            if (Compiled(s.Address)) CheckFrame(s);
        CheckStackArgs();
        CheckStack();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LISTING SYMBOLS [--stack-args NAME=BYTES]... [--gates NAME,...] [--ends NAME,...] [--chains NAME,...] [--stack-reserve BYTES]\n", argv[0]);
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
        } else if (option == "--stack-reserve") {
            check.StackReserve = std::strtol(value.c_str(), nullptr, 0);
        } else if (option == "--chains") {
            for (const std::string& name : Split(value, ',')) check.Chains.insert(name);
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], option.c_str());
            return 2;
        }
    }
    if (!check.Load(argv[1], argv[2])) {
        std::fprintf(stderr, "%s: cannot read the code in %s and the symbols in %s (no _start, __compiled_start, __compiled_end or __bss_end?)\n", argv[0], argv[1], argv[2]);
        return 2;
    }
    check.Run();
    if (!check.StackFigure.empty()) std::printf("%s: %s\n", check.Image.c_str(), check.StackFigure.c_str());
    if (check.Faults.empty() && check.Causes.empty()) return 0;
    const size_t shown = 30;
    for (size_t i = 0; i < check.Faults.size() && i < shown; ++i)
        std::fprintf(stderr, "%s: %s\n", check.Image.c_str(), check.Faults[i].c_str());
    if (check.Faults.size() > shown) std::fprintf(stderr, "%s: and %zu more\n", check.Image.c_str(), check.Faults.size() - shown);
    // Stack arguments for the assembly routines explain why the stack
    // cannot be followed.
    const std::string general = "the stack pointer cannot be followed through a compiled function";
    if (check.Causes.size() > 1) check.Causes.erase(general);
    for (const std::string& cause : check.Causes) std::fprintf(stderr, "%s: error: %s\n", check.Image.c_str(), cause.c_str());
    return 1;
}
