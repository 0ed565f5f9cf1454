// Array files: the exact bytes saved, loading back, the media-file hooks around a load, damaged
// files, and a corpus of generated and mutated files run through the loader against a reference
// reading of the format.
#include <sys/stat.h>

#include <map>
#include <random>

#include "array_test_util.h"
#include "core/media_hooks.h"
#include "support/support.h"

namespace korvo {
namespace {

using test::IntAt;
using test::Ints;
using test::SetInt;

using Bytes = std::vector<uint8_t>;

// Splits each word into four bytes, lowest first, so 0x01020304 becomes 04 03 02 01. The expected
// files below are therefore little-endian whatever machine runs the test.
Bytes U32s(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}
// The left operand is taken by value and extended, so neither argument changes and chains such as
// header + U32s(...) + Text(...) read in file order.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Takes a std::string rather than a C string, so a zero byte inside the text survives when the
// caller gave its length.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Each test gets its own scratch folder, which is also the drive root, so a file can be reached by
// its host path through Path() or by a Windows-style name such as \media\List.dat.
class ArrayFileTest : public test::ArrayTest {
  protected:
    void SetUp() override {
        ResetCoreData();
        ArrayTest::SetUp();
        os::SetDriveRoot(root.path());
    }
    void TearDown() override {
        // The drive root is process-wide, so it is cleared before the next test; the scratch
        // folder itself is destroyed later, with the fixture object.
        os::SetDriveRoot("");
        ArrayTest::TearDown();
    }
    std::string Path(const std::string& name) const { return root.File(name); }
    // A file that yields no value reads as empty here, so this cannot tell a missing file from an
    // empty one; FileErrors asks os::FileExists instead.
    Bytes FileBytes(const std::string& name) const { return os::ReadWholeFile(Path(name)).value_or(Bytes{}); }
    void WriteBytes(const std::string& name, const Bytes& b) const { root.Write(name, AsString(b)); }
    test::ScratchFolder root;
};

TEST_F(ArrayFileTest, BinarySaveLayoutAndRoundTrip) {
    // The last argument is the highest index, not the count: 1 gives two elements. In the code 41,
    // the tens give the element size of 4 and the last digit the type.
    ArrayPtr a = CreateArray(0, 41, 1);  // 2 integers, type 1
    SetInt(a, 0, 7);
    SetInt(a, 1, -2);
    a = Keep(InsertFirstArrayElement(a));  // element 0 is the new one, by pointer
    SetInt(a, 0, 0x01020304);
    SaveArray(Path("ints.dat").c_str(), a);
    EXPECT_EQ(Error(), 0);
    // The layout is type 1, count 3, then one index and value pair per element (0 and 0x01020304,
    // 1 and 7, 2 and -2), closed by the index -1.
    EXPECT_EQ(FileBytes("ints.dat"), U32s({1, 3, 0, 0x01020304, 1, 7, 2, 0xFFFFFFFE, 0xFFFFFFFF}));

    ArrayPtr b = Keep(CreateArray(0, 41, 2));
    // A value that differs from the saved 7 shows that the load replaces what the array held.
    SetInt(b, 1, 55);
    LoadArray(Path("ints.dat").c_str(), b);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Ints(b), (std::vector<int32_t>{0x01020304, 7, -2}));

    // Another count or another type changes nothing.
    for (int32_t code : {41, 43}) {
        // Code 41 is tried with four elements against the file's three, and code 43 with the right
        // count but type 3 against the file's type 1. Either mismatch is ignored without an error.
        ArrayPtr other = Keep(CreateArray(0, code, code == 41 ? 3 : 2));
        SetInt(other, 0, 99);
        LoadArray(Path("ints.dat").c_str(), other);
        EXPECT_EQ(IntAt(other, 0), 99);
        EXPECT_EQ(Error(), 0);
    }
}

TEST_F(ArrayFileTest, StringSaveAndLoad) {
    ArrayPtr a = Keep(CreateArray(0, 42, 2));
    test::SetText(a, 0, "a");
    test::SetText(a, 1, "");
    test::SetText(a, 2, "b");
    SaveArray(Path("s.txt").c_str(), a);
    // String files have no header and no indices: each text is followed by CR LF, and an empty
    // text is a bare CR LF.
    EXPECT_EQ(AsString(FileBytes("s.txt")), "a\r\n\r\nb\r\n");

    struct Case {
        std::string file;
        int32_t last;  // d0 of the array loaded into
        std::vector<std::string> texts;
    };
    // A line ends at CR LF, at a zero byte or at the end of the file. A file ending in CR LF still
    // yields one empty line after it, while one ending in plain text does not: "three" is the last
    // line read, and old2 stays.
    const Case cases[] = {
        {"a\r\n\r\nb\r\n", 2, {"a", "", "b"}},
        {"a\r\n\r\nb\r\n", 4, {"a", "", "b", "", "old4"}},                // a final CR LF sets the next to ""
        {"one\ntwo\r\nthree", 3, {"one\ntwo", "three", "old2", "old3"}},  // a lone LF stays
        {"cr\rx\r\n", 1, {"cr\rx", ""}},
        {std::string("ab\0cd\r\n", 7), 3, {"ab", "cd", "", "old3"}},  // a zero byte ends a line
        {"", 1, {"", "old1"}},
        {"x\r\ny\r\nz\r\n", 0, {"x"}},  // stops when the array is full
        {"tail\r", 1, {"tail\r", "old1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        ArrayPtr s = Keep(CreateArray(0, 42, c.last));
        for (int32_t i = 0; i <= c.last; ++i) test::SetText(s, i, ("old" + std::to_string(i)).c_str());
        WriteBytes("in.txt", Text(c.file));
        LoadArray(Path("in.txt").c_str(), s);
        EXPECT_EQ(test::Texts(s), c.texts);
        EXPECT_EQ(Error(), 0);
    }
}

TEST_F(ArrayFileTest, FileErrors) {
    // Code 49 asks for type 9, which can be created but has no file form. The save must refuse
    // before it creates the file, hence the check that none exists.
    ArrayPtr typeNine = Keep(CreateArray(0, 49, 1));
    SaveArray(Path("nine.dat").c_str(), typeNine);
    EXPECT_EQ(Error(), ErrArrayFileType);
    EXPECT_FALSE(os::FileExists(Path("nine.dat")));
    // A recorded error stays until it is overwritten, so it is cleared between steps; otherwise a
    // later check could pass on an earlier step's error.
    RecordRuntimeError(0);
    // The file does not exist, yet the type error is expected and not the open error: the type is
    // checked before the file is opened.
    LoadArray(Path("nine.dat").c_str(), typeNine);
    EXPECT_EQ(Error(), ErrArrayFileType);
    RecordRuntimeError(0);

    ArrayPtr ints = Keep(CreateArray(0, 41, 1));
    SaveArray(Path("no/such/folder/a.dat").c_str(), ints);
    EXPECT_EQ(Error(), ErrArrayFileCreate);
    RecordRuntimeError(0);
    SaveArray(nullptr, ints);
    EXPECT_EQ(Error(), ErrArrayFileCreate);
    RecordRuntimeError(0);
    LoadArray(Path("missing.dat").c_str(), ints);
    EXPECT_EQ(Error(), ErrArrayFileOpen);
    RecordRuntimeError(0);
    LoadArray(root.path().c_str(), ints);  // a folder is not an array file
    EXPECT_EQ(Error(), ErrArrayFileOpen);
    RecordRuntimeError(0);
    LoadArrayFile(nullptr, ints);
    EXPECT_EQ(Error(), ErrArrayFileOpen);
    RecordRuntimeError(0);
    // A null array is ignored in both directions. The load records no error even though x.dat was
    // not written, so the array is tested before the file.
    SaveArray(Path("x.dat").c_str(), nullptr);
    LoadArray(Path("x.dat").c_str(), nullptr);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ArrayFileTest, DamagedBinaryFilesLeaveTheArrayAsItWas) {
    const Bytes header = U32s({1, 3});
    struct Case {
        const char* what;
        Bytes file;
        int32_t error;
        std::vector<int32_t> values;  // the array starts as 10, 20, 30
    };
    // Once the header matches, a load starts from zeros, not from the old values: "complete" sets
    // only indices 2 and 0, so the 20 at index 1 becomes 0. An error throws away the records
    // already read: in "index = count" the valid 4 for index 0 does not reach the array. A header
    // that is short or does not match is no error and changes nothing.
    const Case cases[] = {
        {"complete", header + U32s({2, 5, 0, 6, uint32_t(-1)}), 0, {6, 0, 5}},
        {"no closing -1", header + U32s({1, 8}), 0, {0, 8, 0}},
        {"-1 first", header + U32s({uint32_t(-1), 1, 9}), 0, {0, 0, 0}},
        {"data after -1", header + U32s({0, 4, uint32_t(-1)}) + Text("junk"), 0, {4, 0, 0}},
        {"index = count", header + U32s({0, 4, 3, 7, uint32_t(-1)}), ErrArrayIndexRange, {10, 20, 30}},
        {"index -2", header + U32s({uint32_t(-2), 7}), ErrArrayIndexRange, {10, 20, 30}},
        {"index huge", header + U32s({0x7FFFFFFF, 7}), ErrArrayIndexRange, {10, 20, 30}},
        {"element cut short", header + U32s({0, 4, 1}) + Bytes{1, 2}, ErrArrayFileOpen, {10, 20, 30}},
        {"index cut short", header + U32s({0, 4}) + Bytes{1}, ErrArrayFileOpen, {10, 20, 30}},
        {"header only", header, 0, {0, 0, 0}},
        {"half a header", Bytes{1, 0, 0, 0, 3}, 0, {10, 20, 30}},
        {"empty", Bytes{}, 0, {10, 20, 30}},
        {"huge count", U32s({1, 0xFFFFFFFF, 0, 1}), 0, {10, 20, 30}},
        {"other type", U32s({2, 3, uint32_t(-1)}), 0, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArrayPtr a = Keep(CreateArray(0, 41, 2));
        for (int i = 0; i < 3; ++i) SetInt(a, i, 10 * (i + 1));
        WriteBytes("d.dat", c.file);
        RecordRuntimeError(0);
        LoadArray(Path("d.dat").c_str(), a);
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Ints(a), c.values);
    }
}

TEST_F(ArrayFileTest, LoadArrayFileGoesThroughTheMediaHooks) {
    // The folder has to exist first, since saving into a missing one fails with
    // ErrArrayFileCreate.
    mkdir(Path("media").c_str(), 0755);
    ArrayPtr src = Keep(CreateArray(0, 41, 1));
    SetInt(src, 0, 11);
    SetInt(src, 1, 12);
    SaveArray(Path("media/List.dat").c_str(), src);

    ArrayPtr a = Keep(CreateArray(0, 41, 1));
    LoadArrayFile("list.dat", a);  // found in the media folder, whatever its case
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{11, 12}));

    // Windows-style names resolve under the drive root.
    ArrayPtr b = Keep(CreateArray(0, 41, 1));
    LoadArray("\\MEDIA\\LIST.DAT", b);
    EXPECT_EQ(Ints(b), (std::vector<int32_t>{11, 12}));

    // With a media key the file is deciphered only while it is read.
    const Bytes plain = FileBytes("media/List.dat");
    // From here the file is stored enciphered. The load must still give 11 and 12, and the bytes
    // on disk must afterwards equal the stored ones, so whatever was deciphered for reading has
    // been enciphered again.
    GetCoreData()->mediaKey = 77;
    EncryptMediaFile("\\media\\List.dat");
    const Bytes stored = FileBytes("media/List.dat");
    ASSERT_NE(stored, plain);
    ArrayPtr c = Keep(CreateArray(0, 41, 1));
    LoadArrayFile("list.dat", c);
    EXPECT_EQ(Ints(c), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(FileBytes("media/List.dat"), stored);
    GetCoreData()->mediaKey = 0;

    // The core record's hooks are used when they are set.
    static std::vector<std::string> calls;
    // The list is static so that the hook lambdas can reach it without capturing anything. It
    // would therefore keep the entries of an earlier run in the same process.
    calls.clear();
    GetCoreData()->resolveMediaPath = [](char* name) { calls.push_back(std::string("resolve ") + name); };
    GetCoreData()->decryptMediaFile = [](const char* p) { calls.push_back(std::string("decrypt ") + p); };
    GetCoreData()->encryptMediaFile = [](const char* p) { calls.push_back(std::string("encrypt ") + p); };
    LoadArrayFile("\\media\\list.dat", a);
    // The order matters: the name is resolved first, and the file is enciphered again after the
    // read. This resolver only records, so the later hooks see the name unchanged.
    EXPECT_EQ(calls, (std::vector<std::string>{"resolve \\media\\list.dat", "decrypt \\media\\list.dat",
                                               "encrypt \\media\\list.dat"}));
    ResetCoreData();
}

// ---- Corpus: generated and mutated files against a reference reading -----------------------------

struct Shape {
    int32_t typeCode;
    int32_t last;  // d0
};
// The shapes cover elements of 4, 8, 0 and 3 bytes and two string arrays, one of them with a
// single element. With code 0 a record is just its index, with no data after it.
const Shape Shapes[] = {{41, 4}, {83, 2}, {0, 3}, {35, 1}, {42, 3}, {72, 0}};

// The caller must make sure that four bytes remain at the offset. Each byte is widened to unsigned
// before the shift, so a high byte of 0x80 or more does not shift into the sign of an int.
uint32_t Word(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// What a load should leave: the element bytes (binary) or texts (string arrays) and the error.
struct Outcome {
    // Only one of the two lists is filled, depending on the element type; the other stays empty on
    // both sides of a comparison.
    std::vector<Bytes> elements;
    std::vector<std::string> texts;
    int32_t error = 0;
};

// Starts from the state before the load, so each early return means "array unchanged", with or
// without an error. Only the last step puts new binary elements in.
Outcome Expected(const Shape& s, const Outcome& before, const Bytes& file) {
    Outcome out = before;
    const uint32_t count = static_cast<uint32_t>(s.last + 1);
    const uint32_t type = static_cast<uint32_t>(s.typeCode % 10);
    if (type == ArrayTypeString) {
        size_t pos = 0;
        // The test is <= so that a file ending in CR LF gives one more, empty line: after "x\r\n"
        // the position is 3, equal to the size, and the next element becomes "".
        for (uint32_t i = 0; i < count && pos <= file.size(); ++i) {
            std::string line;
            while (pos < file.size() && file[pos] != 0 &&
                   !(file[pos] == '\r' && pos + 1 < file.size() && file[pos + 1] == '\n'))
                line += static_cast<char>(file[pos++]);
            // CR LF takes two bytes and a zero byte one. At the end of the file the single step
            // moves past the size, which ends the loop and leaves the remaining texts alone.
            pos += (pos < file.size() && file[pos] == '\r') ? 2 : 1;
            out.texts[i] = line;
        }
        return out;
    }
    const size_t size = static_cast<size_t>(s.typeCode / 10);
    // The length is tested first because Word would otherwise read beyond a short file.
    if (file.size() < 8 || Word(file, 0) != type || Word(file, 4) != count) return out;
    std::vector<Bytes> elements(count, Bytes(size, 0));
    // The position cannot pass the end, since the remaining length is checked before each advance;
    // the unsigned subtractions below rely on that. Reaching the end exactly between records
    // counts as a complete load.
    for (size_t pos = 8; pos != file.size();) {
        if (file.size() - pos < 4) {
            out.error = ErrArrayFileOpen;
            return out;
        }
        int32_t index = static_cast<int32_t>(Word(file, pos));
        pos += 4;
        // Must come before the range check, which would report -1 as a bad index. Whatever follows
        // it is ignored.
        if (index == -1) break;
        if (index < 0 || index >= static_cast<int32_t>(count)) {
            out.error = ErrArrayIndexRange;
            return out;
        }
        if (file.size() - pos < size) {
            out.error = ErrArrayFileOpen;
            return out;
        }
        // If an index occurs twice, the later record wins.
        elements[index].assign(file.begin() + pos, file.begin() + pos + size);
        pos += size;
    }
    out.elements = elements;
    return out;
}

Outcome Observe(ArrayPtr a) {
    Outcome o;
    ArrayHeader* h = GetArrayHeader(a);
    for (uint32_t i = 0; i < h->count; ++i) {
        if (h->elementType == ArrayTypeString) {
            const char* t = test::TextAt(a, i);
            o.texts.push_back(t ? t : "<null>");
        } else {
            auto* p = static_cast<const uint8_t*>(a[i]);
            o.elements.emplace_back(p, p + h->elementSize);
        }
    }
    o.error = LastRuntimeError();
    return o;
}

std::vector<Bytes> BuildCorpus() {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so an input
    // number in a failure message names the same bytes on the next run.
    std::mt19937 gen(20240611);
    auto randomBytes = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(gen());
        return b;
    };
    std::vector<Bytes> seeds;
    for (const Shape& s : Shapes) {
        uint32_t type = static_cast<uint32_t>(s.typeCode % 10), count = static_cast<uint32_t>(s.last + 1);
        size_t size = static_cast<size_t>(s.typeCode / 10);
        if (type == ArrayTypeString) {
            seeds.push_back(Text("one\r\ntwo\r\nthree\r\nfour\r\n"));
            continue;
        }
        Bytes valid = U32s({type, count});
        // Indices run downwards, 4 to 0 for the first shape, so a loader that ignored them and
        // filled elements in file order would fail.
        for (uint32_t i = 0; i < count; ++i) valid = valid + U32s({count - 1 - i}) + randomBytes(size);
        seeds.push_back(valid + U32s({0xFFFFFFFF}));
    }
    std::vector<Bytes> corpus = seeds;
    corpus.push_back({});
    // Lengths 1 to 7 are all shorter than the 8-byte header.
    for (size_t n = 1; n < 8; ++n) corpus.push_back(randomBytes(n));
    for (const Bytes& seed : seeds) {
        // A step of 3 does not line up with the 4-byte words, so the cuts fall inside headers,
        // indices and data as well as between them.
        for (size_t cut = 0; cut < seed.size(); cut += 3)
            corpus.emplace_back(seed.begin(), seed.begin() + cut);
        for (int m = 0; m < 25; ++m) {
            Bytes b = seed;
            switch (m % 5) {
                case 0:  // flip a few bytes
                    // The mask is 1 to 255, not 0, so each flip really changes its byte.
                    for (int k = 0; k < 3 && !b.empty(); ++k)
                        b[gen() % b.size()] ^= static_cast<uint8_t>(1 + gen() % 255);
                    break;
                case 1:  // a huge or negative count
                    if (b.size() >= 8) {
                        // None of these equals the count of a shape, so a binary array must stay
                        // unchanged. A loader that sized memory from the file's count would be
                        // caught here.
                        static const uint32_t counts[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0};
                        uint32_t v = counts[gen() % 4];
                        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(v >> (8 * i));
                    }
                    break;
                case 2:  // a bad index where the first record starts
                    if (b.size() >= 12) {
                        // 5 is one past the last index of the largest shape; the others lie
                        // further out or are negative. 0xFFFFFFFF is left out because it would end
                        // the list rather than be a bad index.
                        static const uint32_t indices[] = {5, 6, 0xFFFFFFFE, 0x80000000, 1000};
                        uint32_t v = indices[gen() % 5];
                        for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(v >> (8 * i));
                    }
                    break;
                case 3: {  // -1 early, then garbage
                    // The min keeps the copy within inputs shorter than a header.
                    Bytes head(b.begin(), b.begin() + std::min<size_t>(b.size(), 8));
                    b = head + U32s({0xFFFFFFFF}) + randomBytes(gen() % 16);
                    break;
                }
                case 4:  // random bytes after a plausible header
                    b = Bytes(b.begin(), b.begin() + std::min<size_t>(b.size(), 8)) + randomBytes(gen() % 64);
                    break;
            }
            corpus.push_back(b);
        }
    }
    for (int i = 0; i < 40; ++i) corpus.push_back(randomBytes(gen() % 200));
    return corpus;
}

TEST_F(ArrayFileTest, CorpusAgainstTheReferenceReading) {
    const std::vector<Bytes> corpus = BuildCorpus();
    ASSERT_GE(corpus.size(), 200u);
    int viaFile = 0;
    std::map<std::string, int> outcomes;  // the corpus must reach every way a load can end
    for (size_t n = 0; n < corpus.size(); ++n) {
        // Each input is loaded into every shape, not just the one it was made for, so mismatched
        // headers are covered as well.
        for (const Shape& s : Shapes) {
            SCOPED_TRACE(testing::Message() << "input " << n << " type code " << s.typeCode);
            ArrayPtr a = CreateArray(0, s.typeCode, s.last);
            ASSERT_NE(a, nullptr);
            ArrayHeader* h = GetArrayHeader(a);
            // Elements start distinct and non-zero (0xA0, 0xA1 and so on), so zeroing, swapping or
            // a partial write shows up in the comparison.
            for (uint32_t i = 0; i < h->count; ++i) {
                if (h->elementType == ArrayTypeString)
                    test::SetText(a, i, ("old" + std::to_string(i)).c_str());
                else
                    std::memset(a[i], static_cast<int>(0xA0 + i), h->elementSize);
            }
            // Must precede the first Observe: Expected copies that error into its result, and one
            // left from the previous input would be expected again.
            RecordRuntimeError(0);
            Outcome before = Observe(a);
            Outcome want = Expected(s, before, corpus[n]);
            if (n % 10 == 0) {  // now and then through a real file
                WriteBytes("corpus.bin", corpus[n]);
                LoadArray(Path("corpus.bin").c_str(), a);
                ++viaFile;
            } else {
                // The remaining inputs skip the disk and go straight to the parser. The empty
                // input arrives with size 0 and possibly a null pointer.
                LoadArrayFromBytes(a, corpus[n].data(), corpus[n].size());
            }
            Outcome got = Observe(a);
            // Sorted by what the reference expects, not by what the loader did. A good load of
            // zero-sized elements counts as "unchanged", as there are no bytes to differ.
            if (want.error == ErrArrayIndexRange)
                ++outcomes["bad index"];
            else if (want.error == ErrArrayFileOpen)
                ++outcomes["cut short"];
            else if (want.elements != before.elements || want.texts != before.texts)
                ++outcomes["loaded"];
            else
                ++outcomes["unchanged"];
            EXPECT_EQ(got.error, want.error);
            EXPECT_EQ(got.elements, want.elements);
            EXPECT_EQ(got.texts, want.texts);
            // A damaged count in the file must not reach the array's own header.
            EXPECT_EQ(h->count, static_cast<uint32_t>(s.last + 1));
            FreeArray(a);
        }
    }
    EXPECT_GT(viaFile, 0);
    // A kind that did not occur reads as 0 from the map and fails, so a change to the corpus
    // cannot quietly drop one of the four endings.
    for (const char* kind : {"bad index", "cut short", "loaded", "unchanged"})
        EXPECT_GE(outcomes[kind], 10) << kind;
}

}  // namespace
}  // namespace korvo
