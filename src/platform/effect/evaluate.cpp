// Values of expressions: state values, initial values and array sizes as the reference runtime
// computes them, with the effect's own functions run statement by statement when a state value
// calls one, and the check of such calls when an effect is built. Bounded: calls nest at most 16
// deep and a run is given up after a fixed number of steps, so that no effect makes a pass hang.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/effect/effect_internal.h"

namespace korvo::effect::detail {
namespace {

constexpr uint32_t MaxCallDepth = 16;
constexpr size_t MaxComponents = 65536;  // of one value
// Expressions under evaluation (or check) at once in a thread, whatever evaluations they belong
// to: each expression is at most MaxExprHeight high, but a call runs its function's expressions
// within the expression that calls it, and a static global's initialiser within the one that names
// it. Past this many the value fails, as a run that takes too long does, and the check looks no
// deeper.
// 2048 frames of the evaluation or the check take about a megabyte of the stack (two under the
// address sanitizer).
constexpr uint32_t MaxEvaluationNesting = 2 * MaxExprHeight;
thread_local uint32_t evaluationNesting = 0;

// Counts one expression under evaluation while it lives.
struct Nesting {
    Nesting() { ++evaluationNesting; }
    ~Nesting() { --evaluationNesting; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool TooDeep() const { return evaluationNesting > MaxEvaluationNesting; }
};

uint32_t Components(const TypeInfo& t) { return t.rows * t.columns; }

// The components one index picks from a value of type `t`.
uint32_t PerIndex(const TypeInfo& t) {
    return t.cls == PcMatrixRows || t.cls == PcMatrixColumns ? t.columns : 1;
}

// Components of type `t`: integers are whole numbers, bools 0 or 1.
void Kind(const TypeInfo& t, std::vector<double>* v) {
    for (double& d : *v) {
        if (t.type == PtInt) d = std::trunc(d);
        if (t.type == PtBool) d = d != 0;
    }
}

// `v` made a value of type `t`: a scalar fills every component, components past the type's are
// dropped (fewer stay fewer, which the callers refuse where it matters).
void Convert(const TypeInfo& t, std::vector<double>* v) {
    const size_t n = Components(t);
    if (v->size() == 1 && n > 1) v->assign(n, (*v)[0]);
    if (v->size() > n) v->resize(n);
    Kind(t, v);
}

// The components a swizzle such as "xyz" or "rgba" picks; false for other member names.
bool Swizzle(const std::string& s, std::vector<size_t>* out) {
    if (s.empty() || s.size() > 4) return false;
    static const char* const sets[] = {"xyzw", "rgba"};
    for (const char* set : sets) {
        out->clear();
        for (char c : s) {
            const char* at = std::strchr(set, c);
            if (c == 0 || !at) break;
            out->push_back(size_t(at - set));
        }
        if (out->size() == s.size()) return true;
    }
    return false;
}

// ---- Intrinsics ----
// The HLSL intrinsics that work component by component, with their arity.
struct ComponentCall {
    const char* name;
    size_t args;
    double (*f)(double, double, double);
};
const ComponentCall ComponentCalls[] = {
    {"abs", 1, [](double x, double, double) { return std::fabs(x); }},
    {"acos", 1, [](double x, double, double) { return std::acos(x); }},
    {"asin", 1, [](double x, double, double) { return std::asin(x); }},
    {"atan", 1, [](double x, double, double) { return std::atan(x); }},
    {"ceil", 1, [](double x, double, double) { return std::ceil(x); }},
    {"cos", 1, [](double x, double, double) { return std::cos(x); }},
    {"cosh", 1, [](double x, double, double) { return std::cosh(x); }},
    {"degrees", 1, [](double x, double, double) { return x * (180.0 / 3.14159265358979323846); }},
    {"exp", 1, [](double x, double, double) { return std::exp(x); }},
    {"exp2", 1, [](double x, double, double) { return std::exp2(x); }},
    {"floor", 1, [](double x, double, double) { return std::floor(x); }},
    {"frac", 1, [](double x, double, double) { return x - std::floor(x); }},
    {"log", 1, [](double x, double, double) { return std::log(x); }},
    {"log10", 1, [](double x, double, double) { return std::log10(x); }},
    {"log2", 1, [](double x, double, double) { return std::log2(x); }},
    {"radians", 1, [](double x, double, double) { return x * (3.14159265358979323846 / 180.0); }},
    {"round", 1, [](double x, double, double) { return std::round(x); }},
    {"rsqrt", 1, [](double x, double, double) { return 1 / std::sqrt(x); }},
    {"saturate", 1, [](double x, double, double) { return std::clamp(x, 0.0, 1.0); }},
    {"sign", 1, [](double x, double, double) { return double((x > 0) - (x < 0)); }},
    {"sin", 1, [](double x, double, double) { return std::sin(x); }},
    {"sinh", 1, [](double x, double, double) { return std::sinh(x); }},
    {"sqrt", 1, [](double x, double, double) { return x > 0 ? std::sqrt(x) : 0.0; }},
    {"tan", 1, [](double x, double, double) { return std::tan(x); }},
    {"tanh", 1, [](double x, double, double) { return std::tanh(x); }},
    {"trunc", 1, [](double x, double, double) { return std::trunc(x); }},
    // Values here are finite numbers, the same in every pixel.
    {"isfinite", 1, [](double, double, double) { return 1.0; }},
    {"isinf", 1, [](double, double, double) { return 0.0; }},
    {"isnan", 1, [](double, double, double) { return 0.0; }},
    {"ddx", 1, [](double, double, double) { return 0.0; }},
    {"ddy", 1, [](double, double, double) { return 0.0; }},
    {"fwidth", 1, [](double, double, double) { return 0.0; }},
    {"atan2", 2, [](double y, double x, double) { return std::atan2(y, x); }},
    {"fmod", 2, [](double x, double y, double) { return std::fmod(x, y); }},
    {"ldexp", 2, [](double x, double e, double) { return x * std::exp2(e); }},
    {"max", 2, [](double x, double y, double) { return std::max(x, y); }},
    {"min", 2, [](double x, double y, double) { return std::min(x, y); }},
    {"pow", 2, [](double x, double y, double) { return std::pow(x, y); }},
    {"step", 2, [](double edge, double x, double) { return double(x >= edge); }},
    {"clamp", 3, [](double x, double lo, double hi) { return std::clamp(x, lo, std::max(lo, hi)); }},
    {"lerp", 3, [](double x, double y, double t) { return x + (y - x) * t; }},
    {"smoothstep", 3,
     [](double lo, double hi, double x) {
         const double t = std::clamp((x - lo) / (hi - lo), 0.0, 1.0);
         return t * t * (3 - 2 * t);
     }},
};
// The intrinsics that take or make values of other shapes (CallValue).
const char* const ShapedCalls[] = {
    "all",    "any", "cross", "D3DCOLORtoUBYTE4", "determinant", "distance", "dot",      "dst", "faceforward",
    "length", "lit", "mul",   "normalize",        "reflect",     "refract",  "transpose"};

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) d += a[k] * b[k];
    return d;
}

// Rows and columns of a value: a matrix's (components one index picks are its columns), a
// vector's as one row, a scalar's 1 x 1.
void ShapeOf(const ShapedValue& v, size_t* rows, size_t* cols) {
    const size_t n = v.value.size();
    const bool matrix = v.per > 1 && n % v.per == 0;
    *cols = matrix ? v.per : n;
    *rows = matrix ? n / v.per : 1;
}

// The determinant of the square matrix of `n` rows in `m` (row after row).
double Determinant(const std::vector<double>& m, size_t n) {
    if (n == 1) return m[0];
    double d = 0;
    for (size_t c = 0; c < n; ++c) {
        std::vector<double> minor;
        for (size_t r = 1; r < n; ++r)
            for (size_t k = 0; k < n; ++k)
                if (k != c) minor.push_back(m[r * n + k]);
        d += (c % 2 ? -1 : 1) * m[c] * Determinant(minor, n - 1);
    }
    return d;
}

bool Multiply(const ShapedValue& a, const ShapedValue& b, ShapedValue* r) {
    size_t ar, ac, br, bc;
    ShapeOf(a, &ar, &ac);
    ShapeOf(b, &br, &bc);
    const bool am = a.per > 1 && ac == a.per, bm = b.per > 1 && bc == b.per;
    if (a.value.size() == 1 || b.value.size() == 1) {  // a scalar scales the other
        const ShapedValue& s = a.value.size() == 1 ? a : b;
        const ShapedValue& v = a.value.size() == 1 ? b : a;
        for (double d : v.value) r->value.push_back(s.value[0] * d);
        r->per = v.per;
        return true;
    }
    if (!am && !bm) {  // two vectors: their dot product
        r->value.push_back(Dot(a.value, b.value));
        return true;
    }
    // A vector is a row on the left and a column on the right; a longer side is cut to the shorter.
    const size_t rows = am ? ar : 1, inner = std::min(ac, bm ? br : b.value.size()), cols = bm ? bc : 1;
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) {
            double d = 0;
            for (size_t k = 0; k < inner; ++k)
                d += a.value[i * ac + k] * (bm ? b.value[k * bc + j] : b.value[k]);
            r->value.push_back(d);
        }
    r->per = am && bm ? uint32_t(cols) : 1;
    return true;
}

bool Shaped(const std::string& name, const std::vector<ShapedValue>& a, ShapedValue* r) {
    auto args = [&](size_t n) { return a.size() == n; };
    std::vector<double>& out = r->value;
    r->per = 1;
    if (name == "mul") return args(2) && Multiply(a[0], a[1], r);
    if (name == "dot") return args(2) && (out.push_back(Dot(a[0].value, a[1].value)), true);
    if (name == "length") return args(1) && (out.push_back(std::sqrt(Dot(a[0].value, a[0].value))), true);
    if (name == "distance") {
        if (!args(2)) return false;
        std::vector<double> d;
        for (size_t k = 0; k < std::min(a[0].value.size(), a[1].value.size()); ++k)
            d.push_back(a[0].value[k] - a[1].value[k]);
        out.push_back(std::sqrt(Dot(d, d)));
        return true;
    }
    if (name == "normalize") {
        if (!args(1)) return false;
        const double l = std::sqrt(Dot(a[0].value, a[0].value));
        for (double d : a[0].value) out.push_back(d / l);
        return true;
    }
    if (name == "all" || name == "any") {
        if (!args(1)) return false;
        const auto nonZero = [](double d) { return d != 0; };
        const std::vector<double>& v = a[0].value;
        out.push_back(name == "all" ? std::all_of(v.begin(), v.end(), nonZero)
                                    : std::any_of(v.begin(), v.end(), nonZero));
        return true;
    }
    if (name == "cross") {
        if (!args(2) || a[0].value.size() < 3 || a[1].value.size() < 3) return false;
        const std::vector<double>&x = a[0].value, &y = a[1].value;
        out = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        return true;
    }
    if (name == "reflect") {  // i - 2 n dot(n, i)
        if (!args(2)) return false;
        const std::vector<double>&i = a[0].value, &n = a[1].value;
        const double d = Dot(n, i);
        for (size_t k = 0; k < std::min(i.size(), n.size()); ++k) out.push_back(i[k] - 2 * d * n[k]);
        return true;
    }
    if (name == "refract") {  // 0 past the critical angle
        if (!args(3) || a[2].value.size() != 1) return false;
        const std::vector<double>&i = a[0].value, &n = a[1].value;
        const double eta = a[2].value[0], d = Dot(n, i), k = 1 - eta * eta * (1 - d * d);
        for (size_t c = 0; c < std::min(i.size(), n.size()); ++c)
            out.push_back(k < 0 ? 0 : eta * i[c] - (eta * d + std::sqrt(k)) * n[c]);
        return true;
    }
    if (name == "faceforward") {  // -n sign(dot(i, ng))
        if (!args(3)) return false;
        const double d = Dot(a[1].value, a[2].value);
        for (double c : a[0].value) out.push_back(-c * double((d > 0) - (d < 0)));
        return true;
    }
    if (name == "lit") {  // ambient, diffuse, specular, 1
        if (!args(3) || a[0].value.size() != 1 || a[1].value.size() != 1 || a[2].value.size() != 1)
            return false;
        const double nl = a[0].value[0], nh = a[1].value[0];
        out = {1, std::max(nl, 0.0), nl < 0 || nh < 0 ? 0 : std::pow(nh, a[2].value[0]), 1};
        return true;
    }
    if (name == "dst") {
        if (!args(2) || a[0].value.size() < 4 || a[1].value.size() < 4) return false;
        out = {1, a[0].value[1] * a[1].value[1], a[0].value[2], a[1].value[3]};
        return true;
    }
    if (name == "D3DCOLORtoUBYTE4") {  // the colour's bytes in the order of a D3DCOLOR's
        if (!args(1) || a[0].value.size() < 4) return false;
        const std::vector<double>& c = a[0].value;
        for (size_t k : {2, 1, 0, 3}) out.push_back(std::trunc(c[k] * 255.001953));
        return true;
    }
    size_t rows, cols;
    if (args(1)) ShapeOf(a[0], &rows, &cols);
    if (name == "transpose") {
        if (!args(1)) return false;
        for (size_t c = 0; c < cols; ++c)
            for (size_t k = 0; k < rows; ++k) out.push_back(a[0].value[k * cols + c]);
        r->per = rows > 1 ? uint32_t(rows) : 1;
        return true;
    }
    if (name == "determinant") {
        if (!args(1) || rows != cols || rows > 4) return false;
        out.push_back(Determinant(a[0].value, rows));
        return true;
    }
    return false;
}

// The first function of the name that takes `args` arguments (the parameters after them having
// default values).
const FunctionDecl* FindFunction(const std::vector<FunctionDecl>& functions, const std::string& name,
                                 size_t args, bool* named) {
    *named = false;
    for (const FunctionDecl& f : functions) {
        if (f.name != name) continue;
        *named = true;
        if (args <= f.params.size() && std::all_of(f.params.begin() + long(args), f.params.end(),
                                                   [](const FunctionParam& p) { return p.hasDefault; }))
            return &f;
    }
    return nullptr;
}

// Whether a function's parameters and result are values the evaluation can hold.
bool RunnableSignature(const FunctionDecl& f) {
    TypeInfo t;
    if (!f.evaluable || !NumericTypeName(f.returnType, &t)) return false;
    return std::all_of(f.params.begin(), f.params.end(),
                       [&](const FunctionParam& p) { return !p.output && NumericTypeName(p.type, &t); });
}

enum class Flow { Normal, Break, Continue, Return, Fail };

class Run {
  public:
    Run(const ValueScope& s, const std::vector<FunctionDecl>* f, uint32_t* budget)
        : scope(s), functions(f), steps(budget ? budget : &ownSteps) {}

    bool Eval(const Expr& e, std::vector<double>* out) {
        uint32_t per = 1;
        return Eval(e, out, &per);
    }

    // The first `keep` numbers of the value of a { } list (appended to `out`), and in `size` the
    // numbers of the whole value; false where Eval fails on the list. Names the scope holds are
    // read without a copy, and past `keep` only their sizes count; kids of other kinds are
    // evaluated whole.
    bool Prefix(const Expr& e, size_t keep, std::vector<double>* out, size_t* size) {
        if (e.kind != Expr::List || !e.text.empty()) {
            std::vector<double> v;
            if (!Eval(e, &v)) return false;
            out->insert(out->end(), v.begin(), v.begin() + long(std::min(keep, v.size())));
            *size = v.size();
            return true;
        }
        size_t n = 0;
        for (const Expr& k : e.kids) {
            const size_t left = keep > n ? keep - n : 0;
            size_t got = 0;
            uint32_t per = 1;
            const std::vector<double>* held = nullptr;
            if (k.kind == Expr::Ident && k.text != "true" && k.text != "TRUE" && k.text != "false" &&
                k.text != "FALSE")
                held = scope.Stored(k.text, NameUse::State, &per);
            if (held) {
                // As Eval reads a name into the list: refused past MaxComponents.
                if (n + held->size() > MaxComponents) return false;
                out->insert(out->end(), held->begin(), held->begin() + long(std::min(left, held->size())));
                got = held->size();
            } else if (k.kind == Expr::Number && left == 0) {
                got = 1;
            } else if (!Prefix(k, left, out, &got)) {
                return false;
            }
            n += got;
            if (n > MaxComponents) return false;
        }
        *size = n;
        return true;
    }

  private:
    struct Var {
        std::string name;
        TypeInfo type;
        std::vector<double> value;
    };

    const ValueScope& scope;
    const std::vector<FunctionDecl>* functions;
    std::vector<Var> locals;  // of every call under way, the innermost one's last
    size_t frame = 0;         // where the innermost call's locals start
    uint32_t depth = 0, ownSteps = 0;
    uint32_t* steps;

    Var* Local(const std::string& name) {
        for (size_t k = locals.size(); k > frame; --k)
            if (locals[k - 1].name == name) return &locals[k - 1];
        return nullptr;
    }

    // The value and, in `per`, the components one index of it picks.
    bool Eval(const Expr& e, std::vector<double>* out, uint32_t* per) {
        *per = 1;
        const Nesting nesting;
        if (nesting.TooDeep()) return false;
        switch (e.kind) {
            case Expr::Number:
                out->push_back(e.number);
                return true;
            case Expr::String:
                return false;
            case Expr::Ident:
            case Expr::Ref: {
                if (e.kind == Expr::Ident && (e.text == "true" || e.text == "TRUE"))
                    return out->push_back(1), true;
                if (e.kind == Expr::Ident && (e.text == "false" || e.text == "FALSE"))
                    return out->push_back(0), true;
                if (const Var* v = depth ? Local(e.text) : nullptr) {
                    out->insert(out->end(), v->value.begin(), v->value.end());
                    *per = PerIndex(v->type);
                    return true;
                }
                const NameUse use = depth                 ? NameUse::Body
                                    : e.kind == Expr::Ref ? NameUse::Ref
                                                          : NameUse::State;
                std::vector<double> v;
                if (!scope.Name(e.text, use, &v, per) || out->size() + v.size() > MaxComponents) return false;
                out->insert(out->end(), v.begin(), v.end());
                return true;
            }
            case Expr::Neg:
            case Expr::Not: {
                std::vector<double> v;
                if (e.kids.empty() || !Eval(e.kids[0], &v, per)) return false;
                for (double d : v) out->push_back(e.kind == Expr::Neg ? -d : double(d == 0));
                return true;
            }
            case Expr::Select: {
                std::vector<double> c, a, b;
                if (e.kids.size() != 3 || !Eval(e.kids[0], &c) || c.empty()) return false;
                if (c.size() == 1) return Eval(e.kids[c[0] != 0 ? 1 : 2], out);
                // A vector condition picks component by component.
                if (!Eval(e.kids[1], &a) || !Eval(e.kids[2], &b)) return false;
                for (size_t k = 0; k < c.size(); ++k) {
                    const std::vector<double>& from = c[k] != 0 ? a : b;
                    if (from.size() != 1 && from.size() <= k) return false;
                    out->push_back(from.size() == 1 ? from[0] : from[k]);
                }
                return true;
            }
            case Expr::List:
                return List(e, out, per);
            case Expr::Cast: {
                std::vector<double> v;
                TypeInfo t;
                if (e.kids.empty() || !NumericTypeName(e.text, &t) || !Eval(e.kids[0], &v)) return false;
                if (e.number > 0) {
                    // To an array: the components in order, as many as its elements hold.
                    const size_t n = size_t(e.number) * Components(t);
                    if (v.size() == 1) v.assign(n, v[0]);
                    if (v.size() < n) return false;
                    v.resize(n);
                    Kind(t, &v);
                    *per = Components(t);
                } else {
                    Convert(t, &v);
                    *per = PerIndex(t);
                }
                if (out->size() + v.size() > MaxComponents) return false;
                out->insert(out->end(), v.begin(), v.end());
                return true;
            }
            case Expr::Index: {
                std::vector<double> base, idx;
                uint32_t step = 1;
                if (e.kids.size() != 2 || !Eval(e.kids[0], &base, &step) || !Eval(e.kids[1], &idx) ||
                    idx.size() != 1 || !(idx[0] < double(base.size())))
                    return false;
                const size_t at = size_t(std::max(0.0, idx[0])) * step;
                if (at + step > base.size()) return false;
                out->insert(out->end(), base.begin() + long(at), base.begin() + long(at + step));
                return true;
            }
            case Expr::Member: {
                std::vector<double> base;
                std::vector<size_t> pick;
                if (e.kids.empty() || !Swizzle(e.text, &pick) || !Eval(e.kids[0], &base)) return false;
                for (size_t k : pick) {
                    if (k >= base.size()) return false;
                    out->push_back(base[k]);
                }
                return true;
            }
            default: {
                std::vector<double> a, b;
                uint32_t aPer = 1, bPer = 1;
                if (!IsBinary(e.kind) || e.kids.size() != 2 || !Eval(e.kids[0], &a, &aPer) ||
                    !Eval(e.kids[1], &b, &bPer) || a.empty() || b.empty())
                    return false;
                // Component by component, a scalar standing for every component; the result has
                // the shape of the operand it is as long as.
                const size_t n = a.size() == 1   ? b.size()
                                 : b.size() == 1 ? a.size()
                                                 : std::min(a.size(), b.size());
                *per = n == a.size() ? aPer : bPer;
                for (size_t k = 0; k < n; ++k) {
                    const double r =
                        BinaryValue(e.kind, a.size() == 1 ? a[0] : a[k], b.size() == 1 ? b[0] : b[k]);
                    if (!std::isfinite(r)) return false;
                    out->push_back(r);
                }
                return true;
            }
        }
    }

    // Constructors and { } lists, intrinsics, and the effect's functions.
    bool List(const Expr& e, std::vector<double>* out, uint32_t* per) {
        if (IsCall(e.text)) {
            if (e.kids.size() > 3) return false;
            std::vector<ShapedValue> args(e.kids.size());
            for (size_t k = 0; k < e.kids.size(); ++k)
                if (!Eval(e.kids[k], &args[k].value, &args[k].per)) return false;
            ShapedValue r;
            if (!CallValue(e.text, args, &r) || out->size() + r.value.size() > MaxComponents) return false;
            out->insert(out->end(), r.value.begin(), r.value.end());
            *per = r.per;
            return true;
        }
        if (IsConstructor(e.text)) {
            std::vector<double> v;
            for (const Expr& k : e.kids)
                if (!Eval(k, &v) || v.size() > MaxComponents) return false;
            TypeInfo t;
            if (!e.text.empty() && NumericTypeName(e.text, &t)) {
                Convert(t, &v);
                *per = PerIndex(t);
            }
            out->insert(out->end(), v.begin(), v.end());
            return true;
        }
        bool named = false;
        const FunctionDecl* f = functions ? FindFunction(*functions, e.text, e.kids.size(), &named) : nullptr;
        return f && Call(*f, e, out, per);
    }

    bool Call(const FunctionDecl& f, const Expr& e, std::vector<double>* out, uint32_t* per) {
        TypeInfo result;
        if (depth >= MaxCallDepth || !RunnableSignature(f) || !NumericTypeName(f.returnType, &result))
            return false;
        std::vector<Var> args;
        for (size_t k = 0; k < f.params.size(); ++k) {
            Var v;
            v.name = f.params[k].name;
            NumericTypeName(f.params[k].type, &v.type);
            if (!Eval(k < e.kids.size() ? e.kids[k] : f.params[k].defaultExpr, &v.value)) return false;
            Convert(v.type, &v.value);
            if (v.value.size() != Components(v.type)) return false;
            args.push_back(std::move(v));
        }
        const size_t savedFrame = frame, savedSize = locals.size();
        frame = locals.size();
        for (Var& v : args) locals.push_back(std::move(v));
        ++depth;
        std::vector<double> value;
        const Flow flow = Exec(f.body, &value);
        --depth;
        locals.resize(savedSize);
        frame = savedFrame;
        if (flow != Flow::Return) return false;  // also a value-returning function that ran off its end
        Convert(result, &value);
        if (value.size() != Components(result)) return false;
        out->insert(out->end(), value.begin(), value.end());
        *per = PerIndex(result);
        return true;
    }

    bool Condition(const Expr& e, bool* holds) {
        std::vector<double> c;
        if (!Eval(e, &c) || c.empty()) return false;
        *holds = c[0] != 0;
        return true;
    }

    Flow Exec(const Stmt& s, std::vector<double>* value) {
        if (++*steps > MaxEvaluationSteps) return Flow::Fail;
        switch (s.kind) {
            case Stmt::Block: {
                const size_t mark = locals.size();
                Flow flow = Flow::Normal;
                for (const Stmt& k : s.kids) {
                    flow = Exec(k, value);
                    if (flow != Flow::Normal) break;
                }
                locals.resize(mark);
                return flow;
            }
            case Stmt::Group:
                for (const Stmt& k : s.kids)
                    if (Exec(k, value) == Flow::Fail) return Flow::Fail;
                return Flow::Normal;
            case Stmt::Local: {
                Var v;
                v.name = s.name;
                v.type = s.type;
                if (s.hasValue && !Eval(s.value, &v.value)) return Flow::Fail;
                if (!s.hasValue) v.value.assign(Components(s.type), 0);
                Convert(v.type, &v.value);
                if (v.value.size() != Components(v.type)) return Flow::Fail;
                locals.push_back(std::move(v));
                return Flow::Normal;
            }
            case Stmt::Assign: {
                std::vector<double> x;
                if (!Eval(s.value, &x) || x.empty()) return Flow::Fail;
                // Found after the value: a call in it may have moved the locals.
                Var* v = Local(s.name);
                if (!v) return Flow::Fail;
                std::vector<size_t> pick;
                if (s.swizzle.empty()) {
                    for (size_t k = 0; k < v->value.size(); ++k) pick.push_back(k);
                } else if (!Swizzle(s.swizzle, &pick)) {
                    return Flow::Fail;
                }
                if (x.size() == 1) x.assign(pick.size(), x[0]);
                if (x.size() < pick.size()) return Flow::Fail;
                for (size_t k = 0; k < pick.size(); ++k) {
                    if (pick[k] >= v->value.size()) return Flow::Fail;
                    double& d = v->value[pick[k]];
                    d = s.op == Expr::Number ? x[k] : BinaryValue(s.op, d, x[k]);
                    if (!std::isfinite(d)) return Flow::Fail;
                }
                Convert(v->type, &v->value);
                return Flow::Normal;
            }
            case Stmt::If: {
                bool holds = false;
                if (s.kids.empty() || !Condition(s.value, &holds)) return Flow::Fail;
                if (holds) return Exec(s.kids[0], value);
                return s.kids.size() > 1 ? Exec(s.kids[1], value) : Flow::Normal;
            }
            case Stmt::Loop: {
                if (s.kids.size() != 2) return Flow::Fail;
                for (;;) {
                    bool go = true;
                    if (s.testFirst && s.hasValue && !Condition(s.value, &go)) return Flow::Fail;
                    if (!go) break;
                    const Flow flow = Exec(s.kids[0], value);
                    if (flow == Flow::Break) break;
                    if (flow == Flow::Return || flow == Flow::Fail) return flow;
                    if (Exec(s.kids[1], value) == Flow::Fail) return Flow::Fail;
                    if (!s.testFirst && s.hasValue && !Condition(s.value, &go)) return Flow::Fail;
                    if (!go) break;
                    if (++*steps > MaxEvaluationSteps) return Flow::Fail;
                }
                return Flow::Normal;
            }
            case Stmt::Return:
                value->clear();
                if (s.hasValue && !Eval(s.value, value)) return Flow::Fail;
                return Flow::Return;
            case Stmt::Break:
                return Flow::Break;
            case Stmt::Continue:
                return Flow::Continue;
        }
        return Flow::Fail;
    }
};

// Names no scope holds: every name is a constant's or none.
struct EmptyScope : ValueScope {
    bool Name(const std::string&, NameUse, std::vector<double>*, uint32_t*) const override { return false; }
};

class Checker {
  public:
    Checker(const ValueScope& s, const std::vector<FunctionDecl>& f, std::string* e)
        : scope(s), functions(f), errors(e) {}

    // A state value (no locals) or an expression of a body with its locals. What lies deeper than
    // an evaluation nests is not looked into: its value fails there anyway.
    bool Check(const Expr& e, const std::set<std::string>* locals, const SrcPos& at) {
        const Nesting nesting;
        if (nesting.TooDeep()) return true;
        if (e.kind == Expr::List && !e.text.empty() && !IsConstructor(e.text) && !IsCall(e.text)) {
            bool named = false;
            const FunctionDecl* f = FindFunction(functions, e.text, e.kids.size(), &named);
            if (!named) return Fail(at, 3000, "'" + e.text + "': no such function for state values");
            if (!f)
                return Fail(
                    at, 3013,
                    "'" + e.text + "': no matching " + std::to_string(e.kids.size()) + " parameter function");
            if (!Function(*f, at)) return false;
        }
        std::vector<size_t> pick;
        if (e.kind == Expr::Member && !Swizzle(e.text, &pick))
            return Fail(at, 3018, "'" + e.text + "': invalid subscript in a state value");
        if ((e.kind == Expr::Ident || e.kind == Expr::Ref) && !Known(e, locals))
            return Fail(at, 3004, "'" + e.text + "': undeclared identifier");
        for (const Expr& k : e.kids)
            if (!Check(k, locals, at)) return false;
        return true;
    }

  private:
    const ValueScope& scope;
    const std::vector<FunctionDecl>& functions;
    std::string* errors;
    std::set<const FunctionDecl*> checked;
    uint32_t calls = 0;  // functions being checked within one another

    bool Fail(const SrcPos& at, int code, const std::string& message) {
        if (errors) *errors = ErrorLine(at, code, message);
        return false;
    }
    // A name of a state value (no locals) or of a body.
    bool Known(const Expr& e, const std::set<std::string>* locals) const {
        const std::string& name = e.text;
        if (e.kind == Expr::Ident && (name == "true" || name == "TRUE" || name == "false" || name == "FALSE"))
            return true;
        if (locals && locals->count(name)) return true;
        return scope.Knows(name, locals                ? NameUse::Body
                                 : e.kind == Expr::Ref ? NameUse::Ref
                                                       : NameUse::State);
    }
    // A function called deeper than an evaluation runs calls is not looked into: its value fails
    // there anyway.
    bool Function(const FunctionDecl& f, const SrcPos& at) {
        if (calls >= MaxCallDepth || !checked.insert(&f).second) return true;
        if (!RunnableSignature(f))
            return Fail(at, 3000, "'" + f.name + "': cannot be evaluated for state values");
        std::set<std::string> locals;
        for (const FunctionParam& p : f.params) locals.insert(p.name);
        ++calls;
        const bool ok = Statement(f.body, &locals);
        --calls;
        return ok;
    }
    bool Statement(const Stmt& s, std::set<std::string>* locals) {
        if (s.hasValue || s.kind == Stmt::Assign)
            if (!Check(s.value, locals, s.pos)) return false;
        if (s.kind == Stmt::Local) locals->insert(s.name);
        if (s.kind == Stmt::Assign && !locals->count(s.name)) {
            Expr target;
            target.kind = Expr::Ident;
            target.text = s.name;
            return Known(target, locals)
                       ? Fail(s.pos, 3025, "'" + s.name + "': l-value specifies const object")
                       : Fail(s.pos, 3004, "'" + s.name + "': undeclared identifier");
        }
        for (const Stmt& k : s.kids)
            if (!Statement(k, locals)) return false;
        return true;
    }
};

// Whether the bodies of the functions named `function`, or of the functions they call, read `name`:
// each function looked into once, from a list of those still to look into (a chain of calls
// through the whole effect nests no deeper here than a single call).
bool BodyMentions(const std::string& function, const std::string& name,
                  const std::vector<FunctionDecl>& functions, std::set<const FunctionDecl*>* seen) {
    std::vector<const std::string*> open{&function};
    while (!open.empty()) {
        const std::string& called = *open.back();
        open.pop_back();
        for (const FunctionDecl& f : functions) {
            if (f.name != called || !seen->insert(&f).second) continue;
            for (const std::string& n : f.names) {
                if (n == name) return true;
                open.push_back(&n);
            }
        }
    }
    return false;
}
// Whether `name` is read by `e` or by the body of a function it calls.
bool Mentions(const Expr& e, const std::string& name, const std::vector<FunctionDecl>& functions,
              std::set<const FunctionDecl*>* seen) {
    if ((e.kind == Expr::Ident || e.kind == Expr::Ref) && e.text == name) return true;
    if (e.kind == Expr::List && BodyMentions(e.text, name, functions, seen)) return true;
    for (const Expr& k : e.kids)
        if (Mentions(k, name, functions, seen)) return true;
    return false;
}

}  // namespace

bool IsCall(const std::string& name) {
    return std::any_of(std::begin(ComponentCalls), std::end(ComponentCalls),
                       [&](const ComponentCall& c) { return name == c.name; }) ||
           std::any_of(std::begin(ShapedCalls), std::end(ShapedCalls),
                       [&](const char* n) { return name == n; });
}

bool CallValue(const std::string& name, const std::vector<ShapedValue>& args, ShapedValue* result) {
    result->value.clear();
    result->per = 1;
    if (args.empty() ||
        std::any_of(args.begin(), args.end(), [](const ShapedValue& a) { return a.value.empty(); }))
        return false;
    bool ok = false;
    const auto c = std::find_if(std::begin(ComponentCalls), std::end(ComponentCalls),
                                [&](const ComponentCall& k) { return name == k.name; });
    if (c != std::end(ComponentCalls)) {
        if (args.size() != c->args) return false;
        // The shortest argument that is not a scalar sets the size (and a matrix its shape).
        const ShapedValue* shape = nullptr;
        for (const ShapedValue& a : args)
            if (a.value.size() > 1 && (!shape || a.value.size() < shape->value.size())) shape = &a;
        const size_t n = shape ? shape->value.size() : 1;
        result->per = shape ? shape->per : 1;
        for (size_t k = 0; k < n; ++k) {
            double x[3] = {0, 0, 0};
            for (size_t q = 0; q < args.size(); ++q) x[q] = args[q].value[args[q].value.size() == 1 ? 0 : k];
            result->value.push_back(c->f(x[0], x[1], x[2]));
        }
        ok = true;
    } else {
        ok = Shaped(name, args, result);
    }
    return ok &&
           std::all_of(result->value.begin(), result->value.end(), [](double d) { return std::isfinite(d); });
}

bool EvaluateExpr(const Expr& e, const ValueScope& scope, const std::vector<FunctionDecl>* functions,
                  std::vector<double>* out, uint32_t* steps) {
    std::vector<double> v;
    if (!Run(scope, functions, steps).Eval(e, &v)) return false;
    out->insert(out->end(), v.begin(), v.end());
    return true;
}

void ConvertValue(const TypeInfo& type, uint32_t elements, std::vector<double>* v) {
    const size_t n = size_t(Components(type)) * std::max(1u, elements);
    if (v->size() == 1) v->assign(n, (*v)[0]);
    v->resize(n, 0);
    Kind(type, v);
}

bool EvaluatePrefix(const Expr& e, const ValueScope& scope, size_t keep, std::vector<double>* out) {
    std::vector<double> v;
    size_t size = 0;
    if (!Run(scope, nullptr, nullptr).Prefix(e, keep, &v, &size)) return false;
    out->insert(out->end(), v.begin(), v.end());
    return true;
}

bool EvaluateConstant(const Expr& e, std::vector<double>* out) {
    return EvaluateExpr(e, EmptyScope(), nullptr, out);
}

bool CheckStateValue(const Expr& e, const ValueScope& scope, const std::vector<FunctionDecl>& functions,
                     const SrcPos& at, std::string* errors) {
    return Checker(scope, functions, errors).Check(e, nullptr, at);
}

bool ExprMentions(const Expr& e, const std::string& name, const std::vector<FunctionDecl>& functions) {
    std::set<const FunctionDecl*> seen;
    return Mentions(e, name, functions, &seen);
}

}  // namespace korvo::effect::detail
