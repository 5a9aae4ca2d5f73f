# The second pass of near-calls.sh: narrower loads of the arguments of a
# call to a routine written in assembly. See near-calls.sh.
function width(code,   k) {
    # The widths of a mangled parameter list, one letter each in widths:
    # "b" 8 bits, "w" 16 (a u16 or s16, a pointer, a reference, a
    # substitution, which only names one of those here); "" when a
    # parameter is anything else (32 bits, a record by value).
    widths = ""
    while (code != "") {
        k = substr(code, 1, 1)
        if (code == "v") return 1
        if (k ~ /[hcab]/) { widths = widths "b"; code = substr(code, 2); continue }
        if (k ~ /[ts]/) { widths = widths "w"; code = substr(code, 2); continue }
        if (k == "S") {
            if (!match(code, /^S[0-9A-Z]*_/)) return 0
            widths = widths "w"; code = substr(code, RLENGTH + 1); continue
        }
        if (k == "P" || k == "R") {
            code = substr(code, 2)
            if (substr(code, 1, 1) == "K") code = substr(code, 2)
            k = substr(code, 1, 1)
            if (k ~ /[a-z]/) code = substr(code, 2)
            else if (match(code, /^S[0-9A-Z]*_/)) code = substr(code, RLENGTH + 1)
            else if (match(code, /^[0-9]+/)) code = substr(code, RLENGTH + 1 + substr(code, 1, RLENGTH))
            else return 0
            widths = widths "w"; continue
        }
        return 0
    }
    return 1
}
# The parameters of a routine's mangled name "_Z<length><name><parameters>".
function parameters(name,   n) {
    if (!match(name, /^_Z[0-9]+/)) return 0
    n = substr(name, 3, RLENGTH - 2) + 0
    return width(substr(name, RLENGTH + 1 + n))
}
function family(line, r) { return line ~ ("%(e" r "x|" r "x|" r "l|" r "h)([^a-z]|$)") }
{ line[NR] = $0 }
/^[A-Za-z_.$][^:[:space:]]*:/ { sub(/:.*/, ""); defined[$0] = 1 }
END {
    regs = "adc"
    for (i = 1; i <= NR; i++) {
        if (line[i] !~ /^[[:space:]]+callw[[:space:]]+[A-Za-z_][^[:space:]]*$/) continue
        target = line[i]; sub(/^[[:space:]]+callw[[:space:]]+/, "", target)
        if (target in defined || !parameters(target)) continue
        split("", used)
        dropped = 0
        for (j = i - 1; j > 0 && i - j <= 8; j--) {
            l = line[j]
            # A label, a directive, a jump or call, or an instruction that
            # reads or writes EAX, ECX or EDX without naming it ends the run.
            if (l !~ /^[[:space:]]+[a-z]/ || l ~ /^[[:space:]]+(j|call|ret|rep|loop|push[^l]|pop[^l]|cl|cw|cb|c[wd]q|mul|div|idiv|lods|stos|scas|cmps|movs[bwl]?([[:space:]]|$)|lahf|sahf|xlat|in[bwl]?[[:space:]]|out|int|leave|enter)/ || l ~ /^[[:space:]]+imul[bwl]?[[:space:]]+[^,]+$/) break
            for (p = 1; p <= length(widths); p++) {
                r = substr(regs, p, 1)
                w = substr(widths, p, 1)
                if (used[r] || !family(l, r)) continue
                tab = l; sub(/[^[:space:]].*/, "", tab)
                if (match(l, "^[[:space:]]+leal[[:space:]]+[^(,]+, %e" r "x$")) {
                    src = l; sub(/^[[:space:]]+leal[[:space:]]+/, "", src); sub(/, %e.x$/, "", src)
                    line[j] = (w == "b" && src ~ /^[0-9]+$/ && src + 0 <= 255) ? tab "movb\t$" src ", %" r "l" : tab "movw\t$" src ", %" r "x"
                } else if (l ~ "^[[:space:]]+xorl[[:space:]]+%e" r "x, %e" r "x$") {
                    line[j] = tab "xorw\t%" r "x, %" r "x"
                } else if (match(l, "^[[:space:]]+movzwl[[:space:]]+[^%]+, %e" r "x$")) {
                    src = l; sub(/^[[:space:]]+movzwl[[:space:]]+/, "", src); sub(/, %e.x$/, "", src)
                    line[j] = tab "movw\t" src ", %" r "x"
                } else if (w == "b" && match(l, "^[[:space:]]+mov[zs]bl[[:space:]]+[^,]+, %e" r "x$")) {
                    src = l; sub(/^[[:space:]]+mov[zs]bl[[:space:]]+/, "", src); sub(/, %e.x$/, "", src)
                    dropped = src == "%" r "l"
                    line[j] = dropped ? "" : tab "movb\t" src ", %" r "l"
                } else if (match(l, "^[[:space:]]+movl[[:space:]]+%e(ax|bx|cx|dx|si|di|bp), %e" r "x$")) {
                    src = l; sub(/^[[:space:]]+movl[[:space:]]+%e/, "", src); sub(/, %e.x$/, "", src)
                    line[j] = tab "movw\t%" src ", %" r "x"
                } else if (l ~ "^[[:space:]]+popl[[:space:]]+%e" r "x$" && match(line[j - 1], /^[[:space:]]+pushl[[:space:]]+\$-?[0-9]+$/)) {
                    src = line[j - 1]; sub(/^[[:space:]]+pushl[[:space:]]+/, "", src)
                    line[j - 1] = ""
                    line[j] = (w == "b") ? tab "movb\t" src ", %" r "l" : tab "movw\t" src ", %" r "x"
                    j--
                }
            }
            # A widening that went reads nothing.
            if (dropped) { dropped = 0; continue }
            for (p = 1; p <= 3; p++) if (family(l, substr(regs, p, 1))) used[substr(regs, p, 1)] = 1
        }
    }
    for (i = 1; i <= NR; i++) if (line[i] != "") print line[i]
}
