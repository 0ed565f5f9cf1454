// The effect service's inside: the front end's picture of an effect file (parameters,
// annotations, techniques, passes and their state assignments), the text it hands the HLSL
// compiler, and the HLSL adaptor that turns one entry point into GLSL with its interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/effect/effect.h"

namespace korvo::effect::detail {

struct SrcPos {
    std::string file;
    uint32_t line = 1, col = 1;
};

// One error line: "file(line,col): error Xnnnn: message\n".
std::string ErrorLine(const SrcPos& pos, int code, const std::string& message);
// One warning line: "file(line,col): warning Xnnnn: message\n".
std::string WarningLine(const SrcPos& pos, int code, const std::string& message);

// A value expression of a state assignment, an initialiser or a compile argument: what the
// reference compiler folds or evaluates when the pass is applied.
struct Expr {
    enum Kind {
        Number,
        Ident,
        Ref,
        String,
        Neg,
        Not,
        Or,   // | (bitwise)
        And,  // & (bitwise)
        Add,
        Sub,
        Mul,
        Div,
        List,
        Index,
        LogicalOr,
        LogicalAnd,
        Less,
        Greater,
        LessEqual,
        GreaterEqual,
        Equal,
        NotEqual,
        Select,  // c ? a : b
        Member,  // kids[0].text: components picked by a swizzle (or a struct member's name)
        Cast,    // (text) kids[0]; (text[number]) kids[0] when `number` is not 0
    };
    Kind kind = Number;
    double number = 0;
    std::string text;  // Ident, Ref (a parameter named in <> or bare), String, Member, Cast
    std::vector<Expr> kids;
    uint32_t height = 1;  // the levels of the tree from this node down, as the parser counts them
};

// How high the parser lets an expression's tree grow (a chain of 1024 operators, or operands nested
// as deep): far above what effects write, and low enough that everything that walks a tree
// (evaluation, checks, copies) stays well within the stack. A higher one is refused with an error.
constexpr uint32_t MaxExprHeight = 1024;

// A numeric or string value written in the file (initialisers and annotations).
struct Literal {
    std::vector<double> numbers;
    std::string text;
    bool isString = false;
};

struct TypeInfo {
    ParameterClass cls = PcScalar;
    ParameterType type = PtFloat;
    uint32_t rows = 1, columns = 1;
    std::string structName;  // PcStruct
};

// A statement of a function's body: what the evaluation of a state value that calls the function
// runs. A for loop is a Block of its initialiser and a Loop; a Group holds the locals of one
// declaration, which belong to the block around it.
struct Stmt {
    enum Kind { Block, Group, Local, Assign, If, Loop, Return, Break, Continue };
    Kind kind = Block;
    std::string name;              // Local, Assign: the variable
    std::string swizzle;           // Assign: the components written ("" for all)
    TypeInfo type;                 // Local
    Expr::Kind op = Expr::Number;  // Assign: Number for =, Add / Sub / Mul / Div for += -= *= /=
    bool hasValue = false;         // Local: an initialiser; Return: a value; Loop: a condition
    bool testFirst = true;         // Loop: the condition before the body (false: do ... while)
    Expr value;                    // the initialiser, value, condition or returned value
    std::vector<Stmt> kids;        // Block: its statements; If: then[, else]; Loop: body, step
    SrcPos pos;
};

struct AnnotationDecl {
    TypeInfo type;
    std::string name;
    uint32_t elements = 0;
    Literal value;
};

// A shader a pass or a shader variable names.
struct ShaderRef {
    enum Kind { None, Null, Compile, Asm, Variable };
    Kind kind = None;
    std::string profile, entry;  // Compile
    std::vector<Expr> args;      // Compile: values of the entry's uniform parameters, in order
    std::string asmText;         // Asm: the block's text as written
    std::string variable;        // Variable: a shader parameter's name
    bool indexed = false;        // Variable: an element of a shader array, picked by `index`
    Expr index;                  //   when the pass is applied
    SrcPos pos;
};

struct StateAssign {
    std::string name;  // as written
    int index = -1;    // [n]; -1 when absent
    Expr value;
    ShaderRef shader;  // VertexShader / PixelShader states
    SrcPos pos;
};

// A register binding for the shaders of one profile: register(ps_2_0, s1). A shader type without
// a version (register(ps, s1)) holds for every version.
struct ProfileRegister {
    bool pixel = false;
    uint32_t version = 0;  // major << 8 | minor; 0: every version
    int number = 0;
};

struct ParamDecl {
    TypeInfo type;
    std::string name, semantic;
    uint32_t elements = 0;
    uint32_t flags = 0;  // ParameterFlag
    bool rowMajor = false;
    int samplerRegister = -1;                      // register(sN)
    std::vector<ProfileRegister> profileSamplers;  // register(<profile>, sN)
    std::vector<AnnotationDecl> annotations;
    Literal init;
    bool hasInitExpr = false;  // a value initialiser, kept as written in `initExpr`
    Expr initExpr;
    // sampler_state { ... }: one list for a sampler, one for each element of a sampler array
    // (none without an initialiser).
    std::vector<std::vector<StateAssign>> samplerStates;
    std::vector<ShaderRef> shaders;  // shader variables: one, or an array's elements
    SrcPos pos;
};

struct StructMember {
    TypeInfo type;
    std::string name, semantic;
    uint32_t elements = 0;
};
struct StructDecl {
    std::string name;
    std::vector<StructMember> members;
};

struct PassDecl {
    std::string name;
    std::vector<AnnotationDecl> annotations;
    std::vector<StateAssign> states;
    SrcPos pos;
};

struct TechniqueDecl {
    std::string name;
    std::vector<AnnotationDecl> annotations;
    std::vector<PassDecl> passes;
    SrcPos pos;
};

// A parameter of a function as written (after the preprocessor): its declaration without a
// default value, for the wrapper that calls the function with a compile statement's arguments.
struct FunctionParam {
    std::string text;  // "in float3 p : POSITION", "uniform int lights"
    std::string type;  // the type alone, "float3"
    std::string name;
    std::string defaultValue;  // "" when none
    bool hasDefault = false;   // the default value as an expression, when it parses as one
    Expr defaultExpr;
    bool uniform = false;
    bool output = false;  // out or inout
};

struct FunctionDecl {
    std::string name;
    std::string returnType;      // "float4", "VS_OUTPUT", "void"
    std::string returnSemantic;  // "" when none
    std::vector<FunctionParam> params;
    // The body as the state value evaluation runs it; `evaluable` is false when it holds what
    // that evaluation does not take (arrays, structs, other statements).
    bool evaluable = false;
    Stmt body;
    std::vector<std::string> names;  // every identifier of the body, for IsParameterUsed
    SrcPos pos;
};

struct EffectSource {
    std::vector<ParamDecl> params;
    std::vector<ParamDecl> statics;  // static globals, in order, with their initialisers
    std::vector<StructDecl> structs;
    std::vector<TechniqueDecl> techniques;
    std::vector<FunctionDecl> functions;
};

// ---- Front end ----
// What the HLSL compiler is given instead of the effect's text after the preprocessor (in which
// macros have made what they make): texture objects, sampler_state
// initialisers, technique and pass blocks (technique10 and technique11 too), shader variables,
// asm blocks, register bindings, annotations of globals, the state objects and geometry shader
// variables of Direct3D 10, the states of its SamplerState objects and of a sampler that writes
// them without `= sampler_state`, and the block around a cbuffer's members blanked in place (line
// feeds kept, so line numbers stay), `fixed` types spelled `half`, the type keywords that declare
// something in another case (Matrix, SAMPLER2D) in the compiler's spelling, SV_Position, SV_TargetN
// and SV_Depth semantics spelled POSITION, COLORN and DEPTH, and _centroid taken off semantics.
// Textures of one dimension (texture2D, Texture2D<float4>) stay declared by type and name, for the
// functions that read them with the methods of Direct3D 10. A sampler_state initialiser or a
// sampler's states without the ';' after them get one where they begin.
std::string BlankForCompiler(std::string_view text);
// A rewrite of the compiler's text that the parse found: bytes [from, to) of the effect's text
// after the preprocessor replaced by `text` (which keeps the line feeds of what it replaces).
struct TextEdit {
    size_t from = 0, to = 0;
    std::string text;
};
// The text the HLSL compiler reads: BlankForCompiler's, with the casts of vectors to arrays that
// initialise arrays, (float[4])v, made lists of the vector's components, and the edits the parse
// of the text found (`edits`, in any order; one that overlaps another is dropped). Lines stay where
// they are (the offsets within them do not). A cast's size is a number, or one the parse found for
// the constants written there (`castSizes`, by the offset of the size's '[').
std::string CompilerText(std::string_view text, const std::vector<TextEdit>& edits = {},
                         const std::map<size_t, uint32_t>& castSizes = {});

// What the HLSL compiler of Direct3D 9 took and glslang does not, rewritten in the text glslang
// compiles (`entry` is the function it enters): names that later shader models made keywords
// (line, point, centroid ...) renamed, a return of 0 at the end of a function that has none and
// that the entry point does not reach, matrix swizzles of two and three components made
// vectors of single components, a constructor as an assignment target (float4(a, b) = v, or a
// compound assignment such as += v) made assignments of its parts, a non-static global that a
// function writes made a static copy of a uniform renamed for it (GlobalName gives the uniform's
// own name back; an array of matrices is copied element by element, `arrayElements` giving the
// element counts of the effect's global arrays by name), and calls of the effect's functions in
// initial values of globals made calls of the shader. Line feeds stay where they are (the offsets
// within lines do not).
std::string LenientText(std::string_view text, const std::string& entry,
                        const std::map<std::string, uint32_t>& arrayElements = {});
// The name of the global a uniform of the compiled shader stands for (also of a struct's member or
// a sampler: names that later shader models made keywords are renamed with RenamedKeyword).
std::string GlobalName(const std::string& member);
constexpr const char* RenamedKeyword = "kvfxW_";
// The text glslang compiles with the definitions of the functions the shader does not call
// (from `entry` or from initial values of globals, directly or through others) blanked, line feeds
// kept: glslang's link checks every function of its text, the reference compiler's only those a
// shader calls.
std::string CalledFunctionsOnly(std::string_view text, const std::string& entry);

// ---- Preprocessor (preprocessor.cpp) ----
class Preprocessor;

// An effect's text after the preprocessor: macros expanded, conditionals taken, included files in
// their places, the directives gone but for #pragma lines. Text that no macro makes stands on the
// line and at the column it has in its file, as far as the lines allow (an included file begins a
// line of its own, and text after a macro's on its line moves along); every offset has its place
// as written, what a macro made the place of the macro's use. The places are those error lines
// name: after a #line, the line (and file) it gives.
struct Preprocessed {
    std::string text;
    std::vector<std::string> files;  // file names by index; 0 is the effect's own
    struct Span {
        size_t offset = 0;  // where it begins in `text`
        uint32_t file = 0, line = 1, col = 1;
        bool made = false;                    // made by a macro: all of it at (file, line, col)
        uint32_t readFile = 0, readLine = 1;  // the file and line it stands on as read, #line aside
    };
    std::vector<Span> spans;  // by offset
    // The macros as the end of the text leaves them, for text put after it (ExpandAfter).
    std::shared_ptr<Preprocessor> macros;
    std::string warnings;  // warning lines, in the order of the text

    const Span* SpanAt(size_t offset) const;
    void Locate(size_t offset, uint32_t* file, uint32_t* line, uint32_t* col) const;
    // The file and line that the text at `offset` stands on in the file as read (a #line moves
    // only the places error lines give).
    void LocateRead(size_t offset, uint32_t* file, uint32_t* line) const;
    SrcPos At(size_t offset) const;
    // The place of line `line`, column `col` of `text` (both from 1; a column past the line's end
    // is its end).
    SrcPos AtLine(uint32_t line, uint32_t col) const;
};

// The files of one effect: the text of each by the name it was opened under.
struct SourceFiles {
    std::string mainName;
    std::map<std::string, std::string> texts;  // as read, not blanked
    IncludeSource* includes = nullptr;
    // Reads an included file (once) and returns its text; null when it cannot be read.
    const std::string* Include(const std::string& name, const std::string& from);
    // What ParseEffect made of them: the effect's text after the preprocessor; and the text the
    // HLSL compiler reads, made from it once, when a shader is first compiled (EffectCompilerText).
    Preprocessed preprocessed;
    std::vector<TextEdit> compilerEdits;           // what the parse found to rewrite for the compiler
    std::map<size_t, uint32_t> compilerCastSizes;  // and the sizes of casts for CompilerText
    std::string compilerText;
    bool compilerTextMade = false;
};

// What the preprocessor may do with a text, in steps of the work glslang's preprocessor does for
// it: about a token read, stored or put out each, more for a macro call, a long name made and a
// file included again. A text may take ExpansionSteps and ExpansionStepsPerByte for each byte of
// it and of the files it includes, MaxExpansionSteps at most: far more than macros in effects
// take, and glslang asks about a hundred bytes for a step.
constexpr uint64_t ExpansionSteps = 1u << 18;
constexpr uint64_t ExpansionStepsPerByte = 64;
constexpr uint64_t MaxExpansionSteps = 1u << 22;
constexpr const char* ExpansionTooLarge = "macro expansion makes the effect too large";

// Runs the preprocessor over the effect's text (its includes read through `files`) within those
// steps. False with one error line: a fault of a directive or a macro call, or the expansion that
// passed the steps.
bool Preprocess(SourceFiles& files, Preprocessed* out, std::string* errors);
// `text` (one line, such as an entry point wrapper) as if it stood after the effect's text: its
// macros expanded as that text leaves them, within what the steps of the effect leave it (with
// its own bytes'). False, with what is wrong in `fault`, when it passes them or holds a fault.
bool ExpandAfter(const Preprocessed& effect, SourceFiles& files, std::string_view text, std::string* out,
                 std::string* fault);
// The text Preprocess gives.
bool PreprocessHlsl(SourceFiles& files, std::string* out, std::string* errors);
// Whether `text` (named `name`; its includes read through `files`, blanked for the compiler with
// `blankIncludes`) stays within those steps; the preprocessor stops as soon as it does not, and
// `where` is then the place of the expansion (or the line) it was on. `steps`, when given, is the
// count.
bool ExpansionFits(SourceFiles& files, std::string_view text, const std::string& name, bool blankIncludes,
                   SrcPos* where, uint64_t* steps = nullptr);

// What the declarations of one effect may take together, in 32-bit components: the declared size
// of every parameter, static global and annotation (numbers and structs; objects take none), a
// struct value's members counting StructMemberCost each besides (each parameter keeps its own
// description of them). 1 MiB of values, far above the few thousand constants effects use; the
// parser refuses the declaration that would pass it, before anything is made from the sizes.
constexpr uint64_t MaxDeclaredComponents = 1u << 18;
constexpr uint64_t StructMemberCost = 64;

// Parses an effect's text after the preprocessor, its places as written from the map. False with
// one error line in `errors` when the text is not a well-formed effect.
bool ParsePreprocessed(SourceFiles& files, const Preprocessed& pp, EffectSource* out, std::string* errors);

// Preprocesses (macros, conditionals, includes) and parses an effect (files.preprocessed). False
// with one error line in `errors` when the text is not a well-formed effect.
bool ParseEffect(SourceFiles& files, EffectSource* out, std::string* errors);
// The text the HLSL compiler reads for a parsed effect: CompilerText of its preprocessed text, made
// on the first call (the one place where that text is assembled; every shader of the effect is
// compiled from it, each with its entry point wrapper after it).
const std::string& EffectCompilerText(SourceFiles& files);

// ---- Values of expressions ----
// Where a name is read: in a state value (state value names such as "SrcAlpha" first), as <name>
// (parameters only), or in a function's body or a static global's initialiser.
enum class NameUse { State, Ref, Body };

// The names an evaluation reads (parameters, constants, static globals, state value names).
class ValueScope {
  public:
    virtual ~ValueScope() = default;
    // The components of the name's value and, in `per`, the components one index picks (an
    // array's element, a matrix's row; 1 for a vector). False when the name has no value here.
    virtual bool Name(const std::string& name, NameUse use, std::vector<double>* out,
                      uint32_t* per) const = 0;
    // The value the name stands for as the scope holds it, read without a copy; null where the
    // scope has none so held (Name then makes the value).
    virtual const std::vector<double>* Stored(const std::string&, NameUse, uint32_t*) const {
        return nullptr;
    }
    // Whether the name stands for something here, though it may have no number (an object) or
    // none now.
    virtual bool Knows(const std::string& name, NameUse use) const {
        std::vector<double> v;
        uint32_t per = 0;
        return Name(name, use, &v, &per);
    }
};

// The value of an expression as the reference runtime computes state values: numbers, names
// through `scope`, arithmetic and comparisons component by component, constructors and casts,
// swizzles, indexing, the intrinsics below (IsCall) and, when `functions` is given, calls of the
// effect's functions, whose bodies run with locals, if, loops and return. False when it has no
// value: an unknown name, a function that cannot be run, or a run that takes too long (loops are
// given up after MaxEvaluationSteps steps, calls nest at most 16 deep). `steps`, when given, is a
// count of steps shared with the evaluations a scope runs for its names (static globals), which
// count their own steps there too.
constexpr uint32_t MaxEvaluationSteps = 1u << 16;  // statements, loop rounds and names evaluated
bool EvaluateExpr(const Expr& e, const ValueScope& scope, const std::vector<FunctionDecl>* functions,
                  std::vector<double>* out, uint32_t* steps = nullptr);
// The first `keep` numbers of the value EvaluateExpr gives (without functions), false where it
// gives none. A { } list stops taking numbers once it has `keep` (a long list of large constants
// costs what its declaration holds, not the whole value); the rest is only checked as far as
// EvaluateExpr would fail on it.
bool EvaluatePrefix(const Expr& e, const ValueScope& scope, size_t keep, std::vector<double>* out);
// The constant value of an expression: numbers, true / false, and lists and arithmetic of them.
bool EvaluateConstant(const Expr& e, std::vector<double>* out);

// `v` made `elements` values (0: one) of a scalar, vector or matrix type: one number fills them,
// missing components are 0, and integer and bool components are whole numbers and 0 / 1.
void ConvertValue(const TypeInfo& type, uint32_t elements, std::vector<double>* v);

// Checks a state value before its pass is ever applied: every name is one `scope` knows (or, in a
// function's body, a local or an argument), every call one of a constructor, an intrinsic above or
// a function of the effect that takes the arguments and whose body can be run, and every member a
// swizzle. False with one error line (at `at`, or at the statement of a body that holds the fault).
bool CheckStateValue(const Expr& e, const ValueScope& scope, const std::vector<FunctionDecl>& functions,
                     const SrcPos& at, std::string* errors);
// Whether a state value reads `name`, in itself or in the bodies of the functions it calls.
bool ExprMentions(const Expr& e, const std::string& name, const std::vector<FunctionDecl>& functions);

// The type a scalar, vector or matrix type name stands for ("float3", "int", "half4x4",
// "vector", "matrix"); false for other names.
bool NumericTypeName(const std::string& name, TypeInfo* type);

// Whether a List expression's name makes a value (float4(...), a { } list), and whether it calls
// an HLSL intrinsic that evaluations compute once its arguments are known: those of shader models 1
// to 3 that make a value of values (abs, dot, length, normalize, mul, the trigonometric ones,
// transpose, determinant, lit, D3DCOLORtoUBYTE4 ...), not those that sample textures, write out
// parameters (sincos, modf, frexp) or read the bits of a value (asfloat, asint, asuint). Of other
// functions only the effect's own are evaluated, in state values (EvaluateExpr).
bool IsConstructor(const std::string& name);
bool IsCall(const std::string& name);
// A value with the components one index of it picks: a matrix's columns, 1 for a vector or a
// scalar (a matrix of one row is a vector).
struct ShapedValue {
    std::vector<double> value;
    uint32_t per = 1;
};
// The value of such a call, component by component over arguments of one size (a scalar stands
// for any size, a longer vector is cut to the shorter) or as the intrinsic combines them. False
// where it has none: arguments it does not take, a result that is not a finite number.
bool CallValue(const std::string& name, const std::vector<ShapedValue>& args, ShapedValue* result);

// Binary operators: whether a kind is one, and its value (comparisons and logic give 0 or 1;
// | and & work on 32-bit integers).
bool IsBinary(Expr::Kind kind);
double BinaryValue(Expr::Kind kind, double x, double y);

// An expression as HLSL source; a brace list becomes a constructor of `listType`.
std::string ExprText(const Expr& e, const std::string& listType);

// The name of the entry point a compile statement's shader is made from.
constexpr const char* WrapperEntry = "kvfxEntry";
// The HLSL of the entry point a compile statement is compiled through: it calls the function
// with the statement's arguments bound to the function's uniform parameters in order (uniform
// parameters left over keep their default values, or stay uniforms of the shader), and so picks
// the overload that takes them. The function itself is never the compiler's entry point: glslang
// renames an entry function, and a call of it from another function would no longer resolve.
// "" when no function has the name; false with an error line when no overload takes the
// arguments.
bool EntryWrapper(const std::vector<FunctionDecl>& functions, const std::string& entry,
                  const std::vector<Expr>& args, const SrcPos& pos, std::string* wrapper,
                  std::string* errors);

// Parses a parameter or state value name such as "vs_2_0": shader type and version (major << 8
// | minor, 2_a and 2_b as 2.1); false for a name that is not a profile.
bool ParseProfile(const std::string& profile, bool* pixel, uint32_t* version);

// ---- HLSL adaptor ----
// Built on the front end (blanking, error lines, the file set) and never called by it.

// A uniform-block member of a compiled stage: where a global (or a uniform entry parameter)
// lies in the block, as the compiler laid it out.
struct BlockMember {
    std::string name;
    uint32_t offset = 0, size = 0;  // bytes the member spans
    uint32_t arrayStride = 0;       // 0: not an array
    uint32_t matrixStride = 0;      // 0: not a matrix
    bool rowMajor = false;          // the compiler's decoration: components of a row together
    uint32_t vecSize = 1;           // components of a vector (or of a matrix's SPIR-V column)
    uint32_t columns = 1;           // SPIR-V matrix columns (the HLSL rows)
    uint32_t elements = 0;          // array length (0: none)
    enum Base { Float, Int, UInt, Bool, Struct } base = Float;
    std::vector<BlockMember> fields;  // a struct's members, offsets from the struct's start
};

struct SamplerUse {
    std::string name;  // the sampler parameter
    uint32_t unit = 0;
    uint32_t element = 0;  // of a sampler array, whose elements take units one after another
};

struct CompiledStage {
    std::string glsl;  // for the device's GLSL shaders
    std::vector<gfx::GlslAttribute> attributes;
    std::vector<std::string> attributeNames;  // storage of attributes[].name
    std::vector<gfx::GlslVarying> varyings;
    std::vector<InputSemantic> inputs;  // vertex inputs by semantic
    uint32_t uniformBytes = 0;
    std::vector<BlockMember> members;  // active members only
    std::vector<SamplerUse> samplers;
    uint32_t constantRegisters = 0;  // four-component registers the active members take
    bool writesDepth = false;
};

struct CompileRequest {
    const SourceFiles* files = nullptr;
    std::string entry;
    std::string wrapper;  // HLSL appended to the effect's text; its entry point is WrapperEntry
    std::string profile;  // as written, for messages
    bool pixel = false;
    uint32_t version = 0;               // major << 8 | minor
    std::vector<int> samplerRegisters;  // per sampler name in samplerNames; -1 unbound
    std::vector<std::string> samplerNames;
    std::vector<std::string> functions;  // the names of the effect's functions
    // The element counts of the effect's global arrays (parameters), by name, as the front end
    // counted them (sizes a static const or an expression gives included).
    std::map<std::string, uint32_t> arrayElements;
    // Whether the effect has sampler arrays: loops over their elements are unrolled, as the device
    // picks a sampler of an array by a constant index only.
    bool samplerArrays = false;
    SrcPos pos;  // of the compile statement, for errors about it
};

// What glslang made of one request: SPIR-V, or the error line.
struct SpirvModule {
    bool ok = false;
    std::string errors;
    std::vector<unsigned> words;
    uint64_t glslangNs = 0;
};
// glslang (HLSL to legalised SPIR-V) on each request, in a child process: glslang does not
// survive every malformed source. A request the child died on gets an error line.
std::vector<SpirvModule> HlslToSpirv(const std::vector<CompileRequest>& requests);
// SPIRV-Cross on glslang's result: the stage's GLSL and interface. False with one error line.
bool SpirvToStage(const CompileRequest& request, const SpirvModule& module, CompiledStage* out,
                  std::string* errors);
// Both for one entry point of the effect text. False with one error line.
bool CompileHlsl(const CompileRequest& request, CompiledStage* out, std::string* errors);

// Time spent inside glslang (HLSL to SPIR-V, legalisation included), SPIRV-Cross (SPIR-V to
// GLSL with reflection), the device's shader creation (the GL driver compiling the GLSL) and the
// child processes glslang runs in (making them and moving the results, glslang's own time
// apart) since the process started, for the benchmarks. Main thread only.
struct CompilerClock {
    uint64_t glslangNs = 0, spirvCrossNs = 0, deviceNs = 0, childNs = 0;
};
CompilerClock& CompilerTime();

// ---- SPIR-V between glslang and SPIRV-Cross (spirv.cpp) ----
// glslang writes the component-wise intrinsics of a matrix (saturate, abs, max, frac, lerp and the
// others of GLSL.std.450) and its derivatives as one instruction of the matrix's type, which
// SPIR-V has for scalars and vectors only: SPIRV-Cross then writes GLSL no driver takes, and the
// optimiser's folding does not survive some of them. Each such instruction becomes the instruction
// on each column and the columns put together again (an operand of the column's type goes to each
// column, a scalar is spread over one). For glslang's output before its legalisation.
void SplitMatrixInstructions(std::vector<unsigned>* module);
// glslang's HLSL legalisation with each of its passes run in a process of its own: a pass that
// does not come back (the optimiser fails on some valid shaders) is left out and the module goes on
// as the passes before it left it. Returns how many passes were left out.
size_t LegaliseApart(std::vector<unsigned>* module);

// What a process apart made: whether it started, whether it ended of itself within its time, and
// the bytes it wrote.
struct Apart {
    bool started = false, ended = false;
    std::string data;
};
// Runs `work` in a child process, which writes its result to the descriptor it is given and whose
// standard error goes nowhere; a child that takes longer than `seconds` is stopped. The child
// ends with the process that made it.
Apart RunApart(const std::function<void(int fd)>& work, int seconds);
// Writes all of `data` to `fd`; false when it cannot.
bool WriteAll(int fd, const void* data, size_t n);

// ---- State assignments ----
enum class StateKind {
    Render,
    TextureStage,
    Sampler,
    Texture,
    SamplerBind,
    VertexShader,
    PixelShader,
    Transform,
    LightEnable,
    Light,
    Material,
    VertexConstant,
    PixelConstant,
    Fvf,
    Ignored,
};
struct StateInfo {
    StateKind kind = StateKind::Ignored;
    uint32_t id = 0;          // render state, stage state, sampler state or transform
    uint32_t components = 0;  // light / material members: which one; constants: registers (0 all)
    bool indexed = false;     // takes [n]
    bool isFloat = false;     // the device takes the value's float bits
    uint8_t values = 0;       // which names the value may be written with (states.cpp)
};
// Looks up a state name (any case); false for a name the effect system does not know.
bool FindState(const std::string& name, StateInfo* info);
// Looks up a value name for a state (e.g. "SrcAlpha" for SrcBlend, "Clamp" for AddressU, "Ccw",
// "Linear", "Modulate"); any case, with or without the prefix of its kind. False when unknown.
bool FindStateValue(const StateInfo& state, const std::string& name, uint32_t* value);

}  // namespace korvo::effect::detail
