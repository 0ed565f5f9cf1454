// The assembler: preprocessed shader assembly text to a token stream. Instructions are read as a
// stream (line ends are spaces), so any number may share a line: an instruction's operands
// follow its name separated by commas, and it ends at the first operand without a comma after
// it. The stream it writes is then checked by the validator, whose refusals come back as errors
// at the instruction's position.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"
#include "platform/shader/preprocess.h"
#include "platform/shader/shader.h"
#include "platform/shader/shader_internal.h"

namespace korvo::shader {
namespace {

using detail::PpOutput;
using detail::SourcePos;

// Past this many errors Error drops further messages, and Run stops reading once the count reaches
// it.
constexpr size_t MaxErrors = 100;

// The cast to uint8_t matters: char may be signed, and the cctype functions are defined only for
// unsigned char values and EOF. Names are matched on text lowered here, while messages keep the
// spelling of the source.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// One operand as read, before anything is encoded. ParseOperand fills it either as a literal
// (isNumber or isBool) or as a register with its prefix, relative address, modifiers and swizzle.
// EncodeDst and EncodeSrc then decide what is legal in their place, so a field set here may still
// be refused there.
struct Operand {
    SourcePos pos;
    bool isNumber = false, isBool = false;
    // Kept as text because def and defi convert it differently, the first to a float and the
    // second to a 32-bit integer.
    std::string numberText;
    bool boolValue = false;
    // The prefixes -, ! and 1- in turn. ParseOperand accepts one prefix per operand, so at most
    // one of these is set.
    bool neg = false, notOp = false, comp = false;
    std::vector<std::string> mods;
    uint8_t type = 0;
    // Signed, because a relative offset can take it below zero: c0[aL - 3] gives -3, which the
    // encoders refuse by their range check.
    int number = 0;
    // Set by digits after the register letters, by a bracketed address, or by a register whose
    // name alone fixes its number. It tells c[5], which is complete, from a bare c, which is an
    // error.
    bool hasNumber = false;
    bool relative = false;
    uint8_t relType = RegAddr;
    uint8_t relComponent = 0;
    bool relComponentWritten = false;  // a0.x rather than a0
    // Serves as a write mask in a destination and as a swizzle in a source. It is lowered but not
    // checked until ParseMask or ParseSwizzle reads it.
    std::string swizzle;               // letters after '.', as written
};

// One pass over the preprocessed text, used for a single Run. Run calls Statement once per
// instruction; Statement splits the name into base and suffixes, reads operands with ParseOperand,
// encodes them into a local body, and appends to tokens only when the whole instruction is good.
// Errors are reported through Error, which counts them, and the helpers return false so the
// statement is abandoned.
class Assembler {
  public:
    // Both arguments are kept by reference or pointer, so they must outlive the Assembler.
    // Messages are appended to the string.
    Assembler(const PpOutput& pp, std::string* errors) : pp(pp), errors(errors) {}
    bool Run(std::vector<uint32_t>* out);
    // Counts errors beyond MaxErrors too, so it stays nonzero once something failed, whether or
    // not the message was written.
    size_t errorCount = 0;

  private:
    // Writes one line in the form name(line,col): error X2000: message. A position whose file
    // index is outside the file list is reported under the name "shader".
    void Error(const SourcePos& at, int code, const std::string& message) {
        if (errorCount++ >= MaxErrors) return;
        const std::string& file = at.file < pp.files.size() ? pp.files[at.file] : std::string("shader");
        *errors += file + "(" + std::to_string(at.line) + "," + std::to_string(at.col) + "): error X" +
                   std::to_string(code) + ": " + message + "\n";
    }
    // pp.pos runs parallel to pp.text, one position for each character, so the same index p serves
    // both. Past the end the last known position is used, which lets an error at the end of the
    // text still point somewhere.
    SourcePos Here() const {
        if (p < pp.pos.size()) return pp.pos[p];
        return pp.pos.empty() ? SourcePos{} : pp.pos.back();
    }
    // Returns a zero character at the end of the text. It is neither a letter nor a digit, so the
    // scanning loops built on Peek end there without a bounds test of their own.
    char Peek() const { return p < pp.text.size() ? pp.text[p] : '\0'; }
    // Newlines count as spaces, which is what lets an operand list run on to the next line.
    void SkipSpace() {
        while (p < pp.text.size() && (pp.text[p] == ' ' || pp.text[p] == '\n')) ++p;
    }
    // Skips the rest of the line after an error, so the next line is read afresh.
    void SkipLine() {
        while (p < pp.text.size() && pp.text[p] != '\n') ++p;
    }
    // Reads letters, digits and underscores, and dots too when asked. Dots are wanted for version
    // names such as vs.1.1; elsewhere they must end the word, since they start a swizzle or a
    // component. The result is empty when no such character is next, and p then has not moved.
    std::string Word(bool dots) {
        size_t s = p;
        while (p < pp.text.size() &&
               (std::isalnum(uint8_t(pp.text[p])) || pp.text[p] == '_' || (dots && pp.text[p] == '.')))
            ++p;
        return pp.text.substr(s, p - s);
    }
    bool Statement();
    bool ParseOperand(Operand* o, bool literal);
    bool ParseRegister(Operand* o);
    bool ParseRelative(Operand* o);
    // The Encode functions append their tokens to t, which is the body of the instruction being
    // built. On failure t may hold part of an operand, so the caller must throw it away.
    bool EncodeDst(const Operand& o, uint32_t mods, int shift, std::vector<uint32_t>& t);
    bool EncodeSrc(const Operand& o, std::vector<uint32_t>& t);
    bool ParseSwizzle(const Operand& o, uint8_t* swz);
    bool ParseMask(const Operand& o, uint8_t* mask);
    void EncodeRelative(const Operand& o, std::vector<uint32_t>& t);

    const PpOutput& pp;
    std::string* errors;
    size_t p = 0;
    // Until this is set, Statement accepts nothing but a version, and v must not be relied on.
    bool haveVersion = false;
    Version v;
    std::vector<uint32_t> tokens;
    // The version and end tokens have no entry. Run looks up the instruction index of a validator
    // error here, so one position has to be pushed for each instruction appended to tokens.
    std::vector<SourcePos> positions;  // of each instruction written
};

// Entered with p on the '['; on success p is just after the ']'. For c[2 + aL + 3] the offset
// grows from 2 to 5, and the result is register number 5, relative to aL. Any digits before the
// bracket are already in o->number, so c5[aL - 3] ends up as number 2.
bool Assembler::ParseRelative(Operand* o) {
    // [a0.x + n], [n + aL + m], [2 + 10 + 12], [aL - n]: at most one register and any number of
    // constants, all added to the register number. A subtraction is taken only as the whole of
    // what follows the register ([aL - 3]): [aL - 3 + 5] is refused, as the reference refuses it.
    ++p;  // '['
    bool haveReg = false, subtracted = false;
    int termsAfterReg = 0;
    int offset = 0;
    int sign = 1;
    for (;;) {
        SkipSpace();
        char c = Peek();
        if (std::isdigit(uint8_t(c))) {
            size_t s = p;
            while (std::isdigit(uint8_t(Peek()))) ++p;
            // Counts constants after the register, because one of them rules out a later
            // subtraction: [aL + 1 - 2] is refused, while [4 + aL - 1] is accepted with offset 3.
            if (haveReg) ++termsAfterReg;
            // More than five digits are not converted but replaced by a value that fails the limit
            // below, so strtol cannot overflow. The length alone decides, so leading zeros count.
            long n = p - s > 5 ? 99999 : std::strtol(pp.text.substr(s, p - s).c_str(), nullptr, 10);
            offset += sign * int(n);
            // Tested after each term, so a long chain of constants cannot overflow the sum.
            if (n > 4096 || offset > 4096 || offset < -4096) {
                Error(o->pos, 2000, "relative offset too large");
                return false;
            }
        } else if (std::isalpha(uint8_t(c))) {
            std::string name = Lower(Word(false));
            // Catches a second register, as in [a0.x + aL], and a register that would be
            // subtracted.
            if (haveReg || sign < 0) {
                Error(o->pos, 2000, "a relative address takes one register, added");
                return false;
            }
            haveReg = true;
            if (name == "a0") {
                o->relType = RegAddr;
            } else if (name == "al") {
                o->relType = RegLoop;
            } else {
                Error(o->pos, 2000, "a relative address must use a0 or aL");
                return false;
            }
            o->relComponent = 0;
            if (Peek() == '.') {
                ++p;
                std::string comp = Lower(Word(false));
                static const char* kComp = "xyzw";
                // The length is tested first because strchr would also find the terminating zero.
                // Only x, y, z and w are taken here, not the r, g, b, a letters that ordinary
                // swizzles allow.
                if (comp.size() != 1 || !std::strchr(kComp, comp[0])) {
                    Error(o->pos, 2000, "a relative address takes one component");
                    return false;
                }
                o->relComponent = uint8_t(std::strchr(kComp, comp[0]) - kComp);
                o->relComponentWritten = true;
            }
        } else {
            Error(Here(), 2000, "bad relative address");
            return false;
        }
        SkipSpace();
        c = Peek();
        if (c == ']') {
            ++p;
            break;
        }
        if (c == '+' || c == '-') {
            // A '-' needs a register already read and no constant after it, so [4 - 2] is refused.
            // Once a subtraction has been taken, either sign is refused, which makes it the last
            // term.
            if (subtracted || (c == '-' && (!haveReg || termsAfterReg > 0))) {
                Error(o->pos, 2000, "a relative address subtracts one constant from its register, no more");
                return false;
            }
            subtracted = c == '-';
            sign = c == '+' ? 1 : -1;
            ++p;
            continue;
        }
        Error(Here(), 2000, "bad relative address");
        return false;
    }
    // Without a register the address is a plain number: relative stays false and no address token
    // will be written. c2[3] becomes c3 plus 2, that is c5.
    if (!haveReg) {
        // c[5] is plain c5.
        o->number += offset;
        o->hasNumber = true;
        return true;
    }
    o->relative = true;
    o->number += offset;
    o->hasNumber = true;
    return true;
}

// The relative-address token: the register with its component replicated (a0.y: .yyyy), or with
// the whole .xyzw swizzle when no component was written (a0, aL), as the reference assembler writes it.
void Assembler::EncodeRelative(const Operand& o, std::vector<uint32_t>& t) {
    // Only a0 and aL get past ParseRelative, so the register number in this token is fixed at 0
    // and the type alone tells them apart.
    uint8_t c = o.relComponent;
    uint8_t swz = o.relComponentWritten ? Swizzle(c, c, c, c) : IdentitySwizzle;
    t.push_back(ParamBit | RegisterBits(o.relType, 0) | uint32_t(swz) << SwizzleShift);
}

// Splits the name into letters and digits, tries the registers that have a fixed name, then the
// numbered families. The caller must have set o->pos, which the errors here use. Swizzles and
// modifiers are left for ParseOperand.
bool Assembler::ParseRegister(Operand* o) {
    size_t s = p;
    while (std::isalpha(uint8_t(Peek()))) ++p;
    // Kept beside the lowered copy so that messages show the name as it was written.
    std::string letters = pp.text.substr(s, p - s);
    std::string l = Lower(letters);
    size_t d = p;
    while (std::isdigit(uint8_t(Peek()))) ++p;
    std::string digits = pp.text.substr(d, p - d);
    struct Fixed {
        const char* name;
        uint8_t type;
        int number;
    };
    static const Fixed kFixed[] = {{"opos", RegRastOut, RastPosition},
                                   {"ofog", RegRastOut, RastFog},
                                   {"opts", RegRastOut, RastPointSize},
                                   {"odepth", RegDepthOut, 0},
                                   {"al", RegLoop, 0},
                                   {"vpos", RegMisc, MiscPosition},
                                   {"vface", RegMisc, MiscFace}};
    // Fixed names carry no digits and return at once, so a bracket after one of them is not read
    // as a relative address.
    if (digits.empty()) {
        for (const Fixed& f : kFixed)
            if (l == f.name) {
                o->type = f.type;
                o->number = f.number;
                o->hasNumber = true;
                return true;
            }
    }
    struct Prefix {
        const char* name;
        uint8_t type;
        int shader;  // 0 vertex, 1 pixel, -1 either
    };
    static const Prefix kPrefix[] = {
        {"r", RegTemp, -1},     {"v", RegInput, -1},     {"c", RegConst, -1},     {"a", RegAddr, 0},
        {"t", RegTexture, 1},   {"od", RegAttrOut, 0},   {"ot", RegTexCrdOut, 0}, {"o", RegOutput, 0},
        {"oc", RegColorOut, 1}, {"i", RegConstInt, -1},  {"b", RegConstBool, -1}, {"s", RegSampler, -1},
        {"l", RegLabel, -1},    {"p", RegPredicate, -1},
    };
    // Names are compared whole, so "o", "oc", "od" and "ot" cannot be taken for one another and
    // the table order does not matter.
    for (const Prefix& pr : kPrefix) {
        if (l != pr.name) continue;
        // Each name is in the table once, so a register of the other shader kind can go straight
        // to the "unknown register" error instead of trying further rows.
        if (pr.shader >= 0 && pr.shader != int(v.pixel)) break;
        if (l == "o" && v.major < 3) break;    // o# of vs_3_0
        if (l == "ot" && v.major >= 3) break;  // oT# below it
        o->type = pr.type;
        if (!digits.empty()) {
            // The limit keeps atoi, and the later addition of a relative offset, well inside an
            // int. Whether the number fits its token is tested by the encoders.
            if (digits.size() > 5) {
                Error(o->pos, 2000, "register number too large");
                return false;
            }
            o->number = std::atoi(digits.c_str());
            o->hasNumber = true;
        }
        // The bracket must follow the name directly, with no space. ParseRelative adds to a number
        // already read, or supplies it when there were no digits.
        if (Peek() == '[') {
            if (!ParseRelative(o)) return false;
        }
        if (!o->hasNumber) {
            Error(o->pos, 2000, "register " + letters + " needs a number");
            return false;
        }
        return true;
    }
    Error(o->pos, 2000, "unknown register '" + letters + digits + "'");
    return false;
}

// Reads one operand and leaves p after it, not skipping the space that follows. With literal set
// it takes a number or a truth value, otherwise a register with its decorations.
bool Assembler::ParseOperand(Operand* o, bool literal) {
    SkipSpace();
    o->pos = Here();
    if (literal) {
        // A number of def, defi or defb; its sign may stand apart from it ("- 1.0").
        std::string sign;
        if (Peek() == '-' || Peek() == '+') {
            sign = std::string(1, Peek());
            ++p;
            SkipSpace();
        }
        size_t s = p;
        // A sign inside a number is accepted only straight after an e, so 1.0e-5 is read whole
        // while 1-2 stops after the 1.
        while (p < pp.text.size() && (std::isalnum(uint8_t(pp.text[p])) || pp.text[p] == '.' ||
                                      ((pp.text[p] == '-' || pp.text[p] == '+') && p > s &&
                                       (pp.text[p - 1] == 'e' || pp.text[p - 1] == 'E'))))
            ++p;
        std::string text = sign + pp.text.substr(s, p - s);
        std::string l = Lower(text);
        if (l == "true" || l == "false") {
            o->isBool = true;
            o->boolValue = l == "true";
            return true;
        }
        // A loose filter on the first character. The real check comes in Statement, which requires
        // the whole text to convert.
        if (text.empty() ||
            !(std::isdigit(uint8_t(text[0])) || text[0] == '.' || text[0] == '-' || text[0] == '+')) {
            Error(o->pos, 2000, "a number is expected");
            return false;
        }
        o->isNumber = true;
        o->numberText = text;
        return true;
    }
    char c = Peek();
    if (c == '-') {
        o->neg = true;
        ++p;
        SkipSpace();
        c = Peek();
    } else if (c == '!') {
        o->notOp = true;
        ++p;
        SkipSpace();
        c = Peek();
    } else if (c == '1') {
        // 1-r0: the complement.
        size_t save = p;
        ++p;
        SkipSpace();
        if (Peek() == '-') {
            ++p;
            SkipSpace();
            o->comp = true;
            c = Peek();
        } else {
            // It was a bare 1, not "1-". Going back makes the letter test below fail on the digit,
            // so the error points at it.
            p = save;
        }
    }
    if (!std::isalpha(uint8_t(c))) {
        Error(Here(), 2000,
              std::string("unexpected '") + (c ? std::string(1, c) : std::string("end of text")) +
                  "' where an operand belongs");
        return false;
    }
    if (!ParseRegister(o)) return false;
    // Modifiers (_bx2) and swizzles (.xyz), in either order.
    for (;;) {
        if (Peek() == '_') {
            ++p;
            std::string m = Lower(Word(false));
            if (m.empty()) {
                Error(o->pos, 2000, "empty modifier");
                return false;
            }
            // Word takes underscores too, so r0_bx2_x2 gives the single unknown modifier "bx2_x2".
            // Two entries arise when a swizzle stands between them, as in r0_bias.x_x2.
            o->mods.push_back(m);
        } else if (Peek() == '.') {
            ++p;
            if (!o->swizzle.empty()) {
                Error(o->pos, 2000, "two swizzles");
                return false;
            }
            // Letters only, so the scan stops at an underscore and r0.xyz_bx2 leaves its modifier
            // for the next turn of the loop.
            size_t s0 = p;
            while (std::isalpha(uint8_t(Peek()))) ++p;
            o->swizzle = Lower(pp.text.substr(s0, p - s0));
            if (o->swizzle.empty()) {
                Error(o->pos, 2000, "empty swizzle");
                return false;
            }
        } else {
            break;
        }
    }
    return true;
}

// Maps both letter sets to 0 to 3 and returns -1 for anything else, which both callers refuse.
// Text must already be lowered. Nothing here stops the two sets being mixed in one swizzle.
int ComponentOf(char c) {
    switch (c) {
        case 'x':
        case 'r':
            return 0;
        case 'y':
        case 'g':
            return 1;
        case 'z':
        case 'b':
            return 2;
        case 'w':
        case 'a':
            return 3;
        default:
            return -1;
    }
}

// Makes four components out of one to four letters.
bool Assembler::ParseSwizzle(const Operand& o, uint8_t* swz) {
    if (o.swizzle.empty()) {
        *swz = IdentitySwizzle;
        return true;
    }
    if (o.swizzle.size() > 4) {
        Error(o.pos, 2000, "invalid swizzle ." + o.swizzle);
        return false;
    }
    int comp[4];
    for (size_t i = 0; i < 4; ++i) {
        // The last letter is repeated to fill the rest: .x gives xxxx and .xy gives xyyy.
        char ch = o.swizzle[std::min(i, o.swizzle.size() - 1)];
        comp[i] = ComponentOf(ch);
        if (comp[i] < 0) {
            Error(o.pos, 2000, "invalid swizzle ." + o.swizzle);
            return false;
        }
    }
    *swz = Swizzle(uint8_t(comp[0]), uint8_t(comp[1]), uint8_t(comp[2]), uint8_t(comp[3]));
    return true;
}

// Builds the four write bits; no mask at all means all four components.
bool Assembler::ParseMask(const Operand& o, uint8_t* mask) {
    if (o.swizzle.empty()) {
        *mask = 0xF;
        return true;
    }
    int last = -1;
    uint8_t m = 0;
    for (char ch : o.swizzle) {
        int c = ComponentOf(ch);
        // Letters must come in strictly rising order, which refuses .yx and .xx alike. An unknown
        // letter is -1 and last starts at -1, so it fails this same test, even in first place. For
        // .xz the bits are 1 and 4, giving 5.
        if (c <= last) {
            Error(o.pos, 2000, "invalid write mask ." + o.swizzle);
            return false;
        }
        last = c;
        m |= uint8_t(1u << c);
    }
    *mask = m;
    return true;
}

// Appends the destination token and, for a relative register, its address token. mods and shift
// are the result modifiers taken from the instruction's name; prefixes or suffixes on the operand
// itself are refused.
bool Assembler::EncodeDst(const Operand& o, uint32_t mods, int shift, std::vector<uint32_t>& t) {
    if (o.isNumber || o.isBool || o.neg || o.notOp || o.comp || !o.mods.empty()) {
        Error(o.pos, 2000, "a destination takes no modifiers");
        return false;
    }
    uint8_t mask;
    if (!ParseMask(o, &mask)) return false;
    uint32_t tok = DestToken(o.type, uint32_t(o.number), mask, mods, shift);
    // A negative number has been cast for the token above, but that token is not pushed until this
    // test has passed.
    if (o.number < 0 || o.number > int(RegNumberMask)) {
        Error(o.pos, 2000, "register number out of range");
        return false;
    }
    if (o.relative) {
        tok |= RelativeBit;
        t.push_back(tok);
        EncodeRelative(o, t);
        return true;
    }
    t.push_back(tok);
    return true;
}

// Appends the source token and, where the version has one, the address token. The prefix and the
// suffix are folded into one modifier value, since the token holds a single one: -r0_bx2 becomes
// SrcSignNeg, not two separate settings.
bool Assembler::EncodeSrc(const Operand& o, std::vector<uint32_t>& t) {
    if (o.isNumber || o.isBool) {
        Error(o.pos, 2000, "a register is expected");
        return false;
    }
    if (o.number < 0 || o.number > int(RegNumberMask)) {
        Error(o.pos, 2000, "register number out of range");
        return false;
    }
    uint8_t swz;
    if (!ParseSwizzle(o, &swz)) return false;
    // The modifier: at most one suffix, with or without a minus in front.
    std::string m = o.mods.empty() ? "" : o.mods[0];
    if (o.mods.size() > 1) {
        Error(o.pos, 2000, "one source modifier at most");
        return false;
    }
    uint32_t mod = SrcNone;
    if (o.comp) {
        if (!m.empty() || o.neg) {
            Error(o.pos, 2000, "1- takes no other modifier");
            return false;
        }
        mod = SrcComp;
    } else if (o.notOp) {
        if (!m.empty()) {
            Error(o.pos, 2000, "! takes no other modifier");
            return false;
        }
        mod = SrcNot;
    } else if (m.empty()) {
        mod = o.neg ? SrcNeg : SrcNone;
    } else if (m == "bias") {
        mod = o.neg ? SrcBiasNeg : SrcBias;
    } else if (m == "bx2") {
        mod = o.neg ? SrcSignNeg : SrcSign;
    } else if (m == "x2") {
        mod = o.neg ? SrcX2Neg : SrcX2;
    } else if (m == "abs") {
        // The four divide suffixes below come in pairs, _dz with _db and _dw with _da, and have no
        // negated form. With a minus they fall through to the unknown-modifier error.
        mod = o.neg ? SrcAbsNeg : SrcAbs;
    } else if ((m == "dz" || m == "db" || m == "dw" || m == "da") && !o.neg) {
        mod = (m == "dz" || m == "db") ? SrcDz : SrcDw;
    } else {
        Error(o.pos, 2000, "unknown source modifier _" + m);
        return false;
    }
    uint32_t tok = SourceToken(o.type, uint32_t(o.number), swz, mod);
    if (o.relative) {
        tok |= RelativeBit;
        t.push_back(tok);
        if (!v.pixel && v.major == 1) {
            // vs_1_1 addresses through a0.x alone, written out, and writes no address token.
            if (o.relType != RegAddr || o.relComponent != 0 || !o.relComponentWritten) {
                Error(o.pos, 2000, "vs_1_1 addresses relatively through a0.x only");
                return false;
            }
            return true;
        }
        EncodeRelative(o, t);
        return true;
    }
    t.push_back(tok);
    return true;
}

struct UsageName {
    const char* name;
    uint8_t usage;
};
constexpr UsageName kUsages[] = {
    {"position", UsagePosition},
    {"blendweight", UsageBlendWeight},
    {"blendindices", UsageBlendIndices},
    {"normal", UsageNormal},
    {"psize", UsagePSize},
    {"texcoord", UsageTexCoord},
    {"tangent", UsageTangent},
    {"binormal", UsageBinormal},
    {"tessfactor", UsageTessFactor},
    {"positiont", UsagePositionT},
    {"color", UsageColor},
    {"fog", UsageFog},
    {"depth", UsageDepth},
    {"sample", UsageSample},
};

// Reads and encodes one instruction, or the version. It returns true once its tokens are appended;
// on false nothing was appended and an error has been reported. The order is fixed: an optional
// '+', an optional predicate in brackets, the name with its suffixes, then the operands.
bool Assembler::Statement() {
    // Taken before the '+' and the predicate, so that validator errors point at the start of the
    // whole instruction.
    SourcePos start = Here();
    bool coissue = false;
    if (Peek() == '+') {
        coissue = true;
        ++p;
        SkipSpace();
    }
    bool predicated = false;
    Operand pred;
    if (Peek() == '(') {
        ++p;
        SkipSpace();
        if (!ParseOperand(&pred, false)) return false;
        SkipSpace();
        if (Peek() != ')') {
            Error(Here(), 2000, "')' expected after the predicate");
            return false;
        }
        ++p;
        SkipSpace();
        predicated = true;
    }
    SourcePos wordPos = Here();
    std::string word = Word(true);
    if (word.empty()) {
        char c = Peek();
        Error(wordPos, 2000, std::string("unexpected '") + c + "'");
        // Steps over the character that fits nowhere, so the reader moves on.
        ++p;
        return false;
    }
    // Matching uses this copy; word keeps the original spelling for messages.
    std::string lw = Lower(word);
    if (!haveVersion) {
        // vs_1_1, vs.1.1, ps_2_x, ps.2.x ...
        bool ok = lw.size() == 6 && (lw.compare(0, 2, "vs") == 0 || lw.compare(0, 2, "ps") == 0) &&
                  (lw[2] == '_' || lw[2] == '.') && (lw[4] == '_' || lw[4] == '.') &&
                  std::isdigit(uint8_t(lw[3]));
        // The separators may be '_' or '.', each on its own. The "x" form exists for major version
        // 2 only and is stored as minor 1.
        if (ok) {
            v.pixel = lw[0] == 'p';
            v.major = uint8_t(lw[3] - '0');
            if (std::isdigit(uint8_t(lw[5])))
                v.minor = uint8_t(lw[5] - '0');
            else if (lw[5] == 'x' && v.major == 2)
                v.minor = 1;
            else
                ok = false;
        }
        // SupportedVersion is asked only when the name was well formed. The version is a statement
        // of its own, so neither '+' nor a predicate may stand before it.
        if (!ok || !SupportedVersion(v) || coissue || predicated) {
            Error(wordPos, 5001,
                  ok ? "unsupported shader version " + word
                     : "the shader must start with its version (vs_1_1 ... ps_3_0), not '" + word + "'");
            return false;
        }
        haveVersion = true;
        tokens.push_back(VersionToken(v.pixel, v.major, v.minor));
        return true;
    }
    // Word was allowed dots for the version's sake; past it no instruction name has one.
    if (lw.find('.') != std::string::npos) {
        Error(wordPos, 2000, "unknown instruction '" + word + "'");
        return false;
    }
    // Name and suffixes: mov_sat_pp, dcl_texcoord1, if_gt, texld_pp ...
    std::vector<std::string> parts;
    {
        size_t s = 0;
        for (;;) {
            size_t u = lw.find('_', s);
            // Cuts at each underscore: dcl_texcoord1 gives "dcl" and "texcoord1". A doubled or
            // trailing underscore gives an empty part, which matches no suffix and is refused
            // below.
            parts.push_back(lw.substr(s, u == std::string::npos ? std::string::npos : u - s));
            if (u == std::string::npos) break;
            s = u + 1;
        }
    }
    // A reference into parts, so parts must not grow after this point.
    const std::string& base = parts[0];
    const uint16_t pv = uint16_t(v.Packed());
    struct Name {
        const char* name;
        uint16_t op;
    };
    // Holds the names that mean the same opcode in each version. Whether the version has the
    // instruction is left to OperandShape.
    static const Name kNames[] = {
        {"nop", OpNop},
        {"mov", OpMov},
        {"add", OpAdd},
        {"sub", OpSub},
        {"mad", OpMad},
        {"mul", OpMul},
        {"rcp", OpRcp},
        {"rsq", OpRsq},
        {"dp3", OpDp3},
        {"dp4", OpDp4},
        {"min", OpMin},
        {"max", OpMax},
        {"slt", OpSlt},
        {"sge", OpSge},
        {"exp", OpExp},
        {"log", OpLog},
        {"lit", OpLit},
        {"dst", OpDst},
        {"lrp", OpLrp},
        {"frc", OpFrc},
        {"m4x4", OpM4x4},
        {"m4x3", OpM4x3},
        {"m3x4", OpM3x4},
        {"m3x3", OpM3x3},
        {"m3x2", OpM3x2},
        {"call", OpCall},
        {"callnz", OpCallNz},
        {"loop", OpLoop},
        {"ret", OpRet},
        {"endloop", OpEndLoop},
        {"label", OpLabel},
        {"dcl", OpDcl},
        {"pow", OpPow},
        {"crs", OpCrs},
        {"sgn", OpSgn},
        {"abs", OpAbs},
        {"nrm", OpNrm},
        {"sincos", OpSinCos},
        {"rep", OpRep},
        {"endrep", OpEndRep},
        {"if", OpIf},
        {"else", OpElse},
        {"endif", OpEndIf},
        {"break", OpBreak},
        {"breakp", OpBreakP},
        {"mova", OpMova},
        {"defb", OpDefB},
        {"defi", OpDefI},
        {"def", OpDef},
        {"texkill", OpTexKill},
        {"texbem", OpTexBem},
        {"texbeml", OpTexBemL},
        {"texreg2ar", OpTexReg2Ar},
        {"texreg2gb", OpTexReg2Gb},
        {"texreg2rgb", OpTexReg2Rgb},
        {"texm3x2pad", OpTexM3x2Pad},
        {"texm3x2tex", OpTexM3x2Tex},
        {"texm3x3pad", OpTexM3x3Pad},
        {"texm3x3tex", OpTexM3x3Tex},
        {"texm3x3spec", OpTexM3x3Spec},
        {"texm3x3vspec", OpTexM3x3VSpec},
        {"texm3x2depth", OpTexM3x2Depth},
        {"texdp3tex", OpTexDp3Tex},
        {"texdp3", OpTexDp3},
        {"texm3x3", OpTexM3x3},
        {"texdepth", OpTexDepth},
        {"expp", OpExpP},
        {"logp", OpLogP},
        {"cnd", OpCnd},
        {"cmp", OpCmp},
        {"bem", OpBem},
        {"dp2add", OpDp2Add},
        {"dsx", OpDsx},
        {"dsy", OpDsy},
        {"setp", OpSetP},
        {"phase", OpPhase},
        {"texldl", OpTexLdl},
        {"texldd", OpTexLdd},
    };
    int opcode = -1;
    uint32_t control = 0;
    // These names depend on the version. tex and texld are the same opcode before and from ps_1_4,
    // and so are texcoord and texcrd, except that texcrd belongs to ps_1_4 alone. texldp and
    // texldb are also that texture opcode, told apart by the control field.
    if (base == "tex" && v.pixel && pv < 0x104) opcode = OpTex;
    if (base == "texcoord" && v.pixel && pv < 0x104) opcode = OpTexCoord;
    if (base == "texcrd" && v.pixel && pv == 0x104) opcode = OpTexCoord;
    if (base == "texld" && v.pixel && pv >= 0x104) opcode = OpTex;
    if ((base == "texldp" || base == "texldb") && v.pixel && pv >= 0x200) {
        opcode = OpTex;
        control = base == "texldp" ? TexLdProject : TexLdBias;
    }
    if (opcode < 0)
        for (const Name& n : kNames)
            if (base == n.name) opcode = n.op;
    if (opcode < 0) {
        Error(wordPos, 2000, "unknown instruction '" + word + "'");
        return false;
    }
    // Suffixes.
    uint32_t mods = 0;
    int shift = 0;
    int usage = -1, usageIndex = 0, samplerType = -1;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& s = parts[i];
        static const char* kCmp[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
        // Entry 0 of the table is a filler, so a match gives 1 to 6, the value that goes into the
        // control field, and 0 means no comparison.
        int cmp = 0;
        for (int k = 1; k <= 6; ++k)
            if (s == kCmp[k]) cmp = k;
        // Adding a comparison turns if and break into different opcodes, so this must come before
        // OperandShape is asked for the operand counts. A second comparison fails the test,
        // through the changed opcode or the nonzero control, and ends as an unknown modifier.
        if (cmp && (opcode == OpIf || opcode == OpBreak || opcode == OpSetP) && control == 0) {
            control = uint32_t(cmp);
            if (opcode == OpIf) opcode = OpIfC;
            if (opcode == OpBreak) opcode = OpBreakC;
            continue;
        }
        if (s == "sat") {
            mods |= ModSaturate;
        } else if (s == "pp") {
            mods |= ModPartialPrecision;
        } else if (s == "centroid") {
            mods |= ModCentroid;
        } else if (s == "x2" || s == "x4" || s == "x8" || s == "d2" || s == "d4" || s == "d8") {
            if (shift) {
                Error(wordPos, 2000, "one result shift at most");
                return false;
            }
            // The shift is a power of two, negative for division: _x4 gives 2 and _d8 gives -3.
            int k = s[1] == '2' ? 1 : s[1] == '4' ? 2 : 3;
            shift = s[0] == 'x' ? k : -k;
        } else if (opcode == OpDcl && (s == "2d" || s == "cube" || s == "volume")) {
            samplerType = s == "2d" ? Sampler2d : s == "cube" ? SamplerCube : SamplerVolume;
        } else if (opcode == OpDcl && usage < 0) {
            bool found = false;
            for (const UsageName& u : kUsages) {
                size_t n = std::strlen(u.name);
                // A prefix match whose remainder must be digits or nothing. "positiont" matches
                // "position" first, but the leftover "t" is no index, so the search goes on to its
                // own entry.
                if (s.compare(0, n, u.name) != 0) continue;
                std::string idx = s.substr(n);
                if (!idx.empty() && idx.find_first_not_of("0123456789") != std::string::npos) continue;
                // Two digits are enough for the highest index, 15; the test after the loop refuses
                // 16 to 99.
                if (idx.size() > 2) continue;
                usage = u.usage;
                usageIndex = idx.empty() ? 0 : std::atoi(idx.c_str());
                found = true;
                break;
            }
            if (!found || usageIndex > 15) {
                Error(wordPos, 2000, "unknown declaration _" + s);
                return false;
            }
        } else {
            Error(wordPos, 2000, "unknown instruction modifier _" + s + " on " + base);
            return false;
        }
    }
    if ((opcode == OpSetP) && control == 0) {
        Error(wordPos, 2000, "setp needs a comparison (setp_gt ...)");
        return false;
    }
    uint8_t nd = 0, ns = 0;
    // Gives the number of destinations and sources, and fails when the version lacks the
    // instruction. The dcl and def branches below read ops[0], so they depend on a destination
    // being counted for them.
    if (!detail::OperandShape(uint16_t(opcode), v, &nd, &ns)) {
        Error(wordPos, 5002, "'" + base + "' is not an instruction of this shader version");
        return false;
    }
    const bool literal = opcode == OpDef || opcode == OpDefI || opcode == OpDefB;
    // defb has one value after its register; def and defi have four, so they expect five operands
    // in all.
    const int literals = opcode == OpDefB ? 1 : literal ? 4 : 0;
    const int expected = nd + ns + literals;
    std::vector<Operand> ops;
    // An instruction without operands reads nothing more, so whatever follows it begins the next
    // statement.
    if (expected > 0) {
        for (;;) {
            Operand o;
            // In the def family the first operand is the register and those after it are literals.
            bool lit = literal && !ops.empty();
            if (!ParseOperand(&o, lit)) return false;
            ops.push_back(o);
            SkipSpace();
            if (Peek() != ',') break;
            ++p;
            // Stops a runaway list after nine operands; the count test below then reports it.
            if (ops.size() > 8) break;
        }
    }
    if (int(ops.size()) != expected) {
        Error(wordPos, 2000,
              base + " takes " + std::to_string(expected) + " operand" + (expected == 1 ? "" : "s") +
                  ", not " + std::to_string(ops.size()));
        return false;
    }
    // Encoding.
    std::vector<uint32_t> body;
    if (opcode == OpDcl) {
        uint32_t usageTok;
        if (samplerType >= 0) {
            usageTok = DclSamplerToken(uint32_t(samplerType));
        } else if (usage >= 0) {
            usageTok = DclUsageToken(uint32_t(usage), uint32_t(usageIndex));
        } else {
            // A bare dcl carries neither usage nor sampler type, but its token still takes its
            // place before the register.
            usageTok = ParamBit;
        }
        body.push_back(usageTok);
        if (!EncodeDst(ops[0], mods, 0, body)) return false;
    } else if (literal) {
        if (!EncodeDst(ops[0], 0, 0, body)) return false;
        for (size_t i = 1; i < ops.size(); ++i) {
            const Operand& o = ops[i];
            uint32_t bits = 0;
            if (opcode == OpDefB) {
                if (!o.isBool) {
                    Error(o.pos, 2000, "defb takes true or false");
                    return false;
                }
                bits = o.boolValue ? 1 : 0;
            } else if (o.isBool) {
                Error(o.pos, 2000, "a number is expected");
                return false;
            } else {
                std::string text = o.numberText;
                // The f suffix is legal in def but unknown to strtof, which would stop at it and
                // fail the whole-text test.
                if (opcode == OpDef && !text.empty() && (text.back() == 'f' || text.back() == 'F'))
                    text.pop_back();
                char* end = nullptr;
                if (opcode == OpDefI) {
                    long long n = std::strtoll(text.c_str(), &end, 10);
                    // The text must convert to its last character, so 1.5 is refused. strtoll
                    // clamps a value too large for it, and the clamped value still fails the
                    // 32-bit range test.
                    if (end == text.c_str() || *end || n < INT32_MIN || n > INT32_MAX) {
                        Error(o.pos, 2000, "defi takes integers, not '" + o.numberText + "'");
                        return false;
                    }
                    bits = uint32_t(int32_t(n));
                } else {
                    errno = 0;
                    float f = std::strtof(text.c_str(), &end);
                    // Overflow is an error but underflow is not: both may set ERANGE, yet only
                    // overflow gives an infinity. So 1e50 is refused, and 1e-50 passes as zero or
                    // a tiny value.
                    if (end == text.c_str() || *end || (errno == ERANGE && std::isinf(f))) {
                        Error(o.pos, 2000, "'" + o.numberText + "' is not a number");
                        return false;
                    }
                    // The stream holds the bit pattern of the float, not a converted integer.
                    std::memcpy(&bits, &f, 4);
                }
            }
            body.push_back(bits);
        }
    } else {
        size_t k = 0;
        if (nd) {
            // Moves k past the destination, so the loop below starts at the first source.
            if (!EncodeDst(ops[k++], mods, shift, body)) return false;
        } else if (mods || shift) {
            Error(wordPos, 2000, base + " takes no result modifiers");
            return false;
        }
        // The predicate's token belongs between the destination and the sources. For (p0) mov r0,
        // r1 the body is r0, p0, r1. A '!' is allowed, since EncodeSrc turns it into the modifier;
        // the other decorations are refused here.
        if (predicated) {
            if (pred.type != RegPredicate || (pred.neg || pred.comp || !pred.mods.empty())) {
                Error(pred.pos, 2000, "the predicate must be p0 or !p0");
                return false;
            }
            if (!EncodeSrc(pred, body)) return false;
        }
        for (; k < ops.size(); ++k)
            if (!EncodeSrc(ops[k], body)) return false;
    }
    if (shift && opcode == OpDcl) {
        Error(wordPos, 2000, "dcl takes no shift");
        return false;
    }
    uint32_t tok = uint32_t(opcode) | control << ControlShift;
    // From major version 2 the instruction token states how many tokens follow it. The count has
    // to fit a small field, hence the limit of 15; version 1 leaves the field at zero.
    if (v.major >= 2) {
        if (body.size() > 15) {
            Error(wordPos, 2000, "instruction too long");
            return false;
        }
        tok |= uint32_t(body.size()) << LengthShift;
    }
    if (predicated) tok |= PredicatedBit;
    if (coissue) tok |= CoIssueBit;
    tokens.push_back(tok);
    tokens.insert(tokens.end(), body.begin(), body.end());
    positions.push_back(start);
    return true;
}

// Reads statements to the end of the text, then has the finished stream validated. *out is written
// only on success.
bool Assembler::Run(std::vector<uint32_t>* out) {
    for (;;) {
        SkipSpace();
        if (p >= pp.text.size()) break;
        if (!Statement()) {
            // A bad statement does not end the run; reading goes on so that one pass can report
            // several errors.
            SkipLine();
            if (errorCount >= MaxErrors) break;
        }
    }
    // This comes on top of the errors already given for statements that stood where the version
    // belongs.
    if (!haveVersion) {
        Error(Here(), 5001, "the shader has no version instruction");
        return false;
    }
    // The validator sees only a stream whose statements were all good, so it does not repeat
    // errors about instructions that were left out.
    if (errorCount) return false;
    tokens.push_back(EndToken);
    ParsedShader parsed;
    ParseError e;
    if (!Parse(tokens.data(), tokens.size(), v.pixel ? 1 : 0, &parsed, &e)) {
        // An index with no recorded position falls back to Here, which by now is the last position
        // in the text.
        SourcePos at = e.instruction < positions.size() ? positions[e.instruction] : Here();
        Error(at, 5000, e.message);
        return false;
    }
    *out = std::move(tokens);
    return true;
}

}  // namespace

// Preprocesses, assembles, and joins the messages of both steps, the preprocessor's first.
// Assembly runs even after preprocessor errors, so both kinds are reported together.
AssembleResult Assemble(std::string_view text, const AssembleOptions& options) {
    AssembleResult r;
    PpOutput pp;
    std::vector<detail::PpDiagnostic> diags;
    detail::Preprocess(text, options, &pp, &diags);
    if (options.firstLine != 1) {
        const uint32_t shift = options.firstLine - 1;
        for (SourcePos& p : pp.pos)
            if (p.file == 0) p.line += shift;
        for (detail::PpDiagnostic& d : diags)
            if (d.pos.file == 0) d.pos.line += shift;
    }
    for (const detail::PpDiagnostic& d : diags) {
        const std::string& file = d.pos.file < pp.files.size() ? pp.files[d.pos.file] : options.name;
        r.errors += file + "(" + std::to_string(d.pos.line) + "," + std::to_string(d.pos.col) + "): error X" +
                    std::to_string(d.code) + ": " + d.message + "\n";
    }
    std::string asmErrors;
    Assembler a(pp, &asmErrors);
    bool ok = a.Run(&r.tokens);
    r.errors += asmErrors;
    r.ok = ok && diags.empty();
    // Run may have succeeded on text the preprocessor complained about, so the tokens are dropped
    // unless both steps were good.
    if (!r.ok) r.tokens.clear();
    return r;
}

// Reads the file through its resolved path but reports errors under the path as given.
AssembleResult AssembleFile(const std::string& path, const std::vector<Define>& defines) {
    std::string resolved = os::ResolvePath(path);
    auto data = os::ReadWholeFile(resolved);
    std::string name = path;
    if (!data) {
        AssembleResult r;
        r.errors = name + "(1,1): error X2003: cannot open the file\n";
        return r;
    }
    AssembleOptions o;
    o.name = name;
    o.defines = defines;
    // Includes are read beside the file that names them.
    std::string folder = resolved.substr(
        0, resolved.find_last_of('/') == std::string::npos ? 0 : resolved.find_last_of('/') + 1);
    // Returns the bytes of an included file, or nothing when it cannot be read. Backslashes in
    // either name are turned into slashes before the folder part is cut off.
    o.include = [folder, name](const std::string& inc,
                               const std::string& from) -> std::optional<std::string> {
        auto slashes = [](std::string s) {
            for (char& c : s)
                if (c == '\\') c = '/';
            return s;
        };
        // A file named by an included file is looked for beside that one.
        std::string base = folder;
        // With from "a/b.h" and inc "c.h" the path is folder + "a/c.h". A name without a slash,
        // like the main file itself, adds nothing to folder.
        if (from != name) {
            std::string f = slashes(from);
            size_t cut = f.find_last_of('/');
            if (cut != std::string::npos) base += f.substr(0, cut + 1);
        }
        std::string full = base + slashes(inc);
        // The path as built is preferred; ResolvePath is asked only when no such file exists.
        if (!os::FileExists(full)) full = os::ResolvePath(full);
        auto bytes = os::ReadWholeFile(full);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    };
    std::string text(data->begin(), data->end());
    return Assemble(text, o);
}

}  // namespace korvo::shader
