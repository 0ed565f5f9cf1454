// The system-information collector with its /proc, /sys and os-release sources pointed at a
// fixture folder and its engine services replaced: every field as mapped, texts within their
// widths, nothing failing without sources, and the display record from the offscreen device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/sysinfo/hostinfo.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "sysinfo/sysinfo.h"

namespace korvo::sysinfo {
namespace {

// Every text of a record (and of the records it holds) ends within its width.
struct TerminatedTexts {
    // Counts the char-array fields visited, so that a test can tell a full walk from one that
    // reached nothing; the checks below would pass just as well if no field were visited.
    int checked = 0;
    // N is deduced from the field itself, so the search stays inside that one array and a missing
    // terminator is reported, not read past. A field filled to its last byte with text fails,
    // because the terminator must lie within the N bytes.
    template <size_t N>
    void operator()(const char* name, FieldKind, char (&field)[N]) {
        ++checked;
        EXPECT_NE(std::memchr(field, 0, N), nullptr) << name;
    }
    // Takes the numbers and other non-text fields, so that VisitFields can pass whatever a record
    // holds. Char arrays match this overload too, but the one above is more specialised and wins
    // for them.
    template <class T>
    void operator()(const char*, FieldKind, T&) {}
    // Dereferences the list's entries unchecked, so a null entry would crash the test. Record is
    // picked by the static type R, which sends drivers, disks and displays to their own overloads.
    template <class R>
    void All(const std::vector<std::unique_ptr<R>>& list) {
        for (const auto& r : list) Record(*r);
    }
    // Fallback for records without a list of their own to walk. The three plain overloads below
    // are preferred for their types, since a non-template beats a template on an equal match.
    template <class R>
    void Record(R& r) {
        VisitFields(r, *this);
    }
    void Record(SystemDevice& r) {
        VisitFields(r, *this);
        All(r.drivers);
    }
    void Record(LogicalDisk& r) {
        VisitFields(r, *this);
        All(r.drivers);
    }
    void Record(DisplayDevice& r) {
        VisitFields(r, *this);
        All(r.deinterlaceCaps);
    }
    // Names the collector's records and lists one by one; a list added to the collector goes
    // unchecked until it gets a line here. The records held by pointer are dereferenced without a
    // test, so they must exist by now, even when a collection found nothing.
    void Collector(DxDiagCollector& c) {
        Record(*c.systemInfo);
        All(c.systemDevices);
        Record(*c.directXFiles);
        All(c.directXFiles->files);
        All(c.displayDevices);
        All(c.soundDevices);
        All(c.soundCaptureDevices);
        Record(*c.music);
        Record(*c.input);
        All(c.input->devices);
        Record(*c.networking);
        All(c.networking->serviceProviders);
        All(*c.filters);
        All(c.logicalDisks);
    }
};

// Driver name, outputs and inputs. The outputs should become soundDevices and the input
// soundCaptureDevices, with the driver name repeated on the device records.
AudioDeviceList FakeAudio() { return {"fakeaudio", {"Speakers A", "Speakers B"}, {"Microphone"}}; }
std::vector<InputController> FakeControllers() { return {{"Pad", 0x045e, 0x028e}}; }
std::string FakeSoundFont() { return "/usr/share/sounds/sf2/test.sf2"; }
std::vector<std::string> FakeConnections() { return {"Internet TCP/IP Connection"}; }

class SysinfoTest : public ::testing::Test {
  protected:
    // The sources replaced here are set through free functions and the environment, so they
    // outlast the test object and TearDown has to put them back.
    void SetUp() override {
        const char* lc = std::getenv("LC_ALL");
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (lc) savedLocale = lc;
        // Kept apart from the text so that a variable set to an empty string is restored as empty
        // and not removed.
        hadLocale = lc != nullptr;
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        // Fixes the kernel release, machine type and host name, so the expected version numbers
        // and names don't depend on the computer running the tests.
        hostinfo::SetKernelIdentitySource([] {
            return hostinfo::KernelIdentity{"6.1.0-18-amd64", "x86_64", "testhost"};
        });
        // Put makes the folders below the source root but not the root itself, so it has to exist
        // first.
        ASSERT_EQ(mkdir(scratch.File("root").c_str(), 0700), 0);
        // The space in the name is needed: mountinfo writes it as \040, so the disk record is
        // found only if that escape is handled.
        ASSERT_EQ(mkdir(scratch.File("drive root").c_str(), 0700), 0);
        os::SetDriveRoot(scratch.File("drive root"));
        hostinfo::SetSourceRoot(scratch.File("root"));
    }
    // Runs before the members are destroyed, so the source and drive roots are let go while the
    // scratch folder still exists.
    void TearDown() override {
        hostinfo::SetSourceRoot("");
        hostinfo::SetKernelIdentitySource(nullptr);
        os::SetDriveRoot("");
        if (hadLocale)
            setenv("LC_ALL", savedLocale.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    // Writes a fixture file under the source root, making its folders.
    void Put(const std::string& path, const std::string& text) {
        std::string full = scratch.File("root");
        // Searching from at + 1 skips the leading slash. For "/proc/self/maps" it stops at 5 and
        // 10 and makes /proc, then /proc/self; the last part has no slash after it and is left for
        // the file. The mkdir result is ignored because an earlier Put may have made the folder.
        for (size_t at = 0; (at = path.find('/', at + 1)) != std::string::npos;)
            mkdir((full + path.substr(0, at)).c_str(), 0700);
        // A fatal failure here leaves Put but not its caller, which is why a test that depends on
        // the files wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(os::WriteWholeFile(full + path, text.data(), text.size())) << path;
    }
    void WriteMachine() {
        // Two processor blocks with one model name should give that name once, followed by "(2
        // CPUs)".
        Put("/proc/cpuinfo",
            "processor\t: 0\nmodel name\t: Korvo Test CPU @ 3.00GHz\n\nprocessor\t: 1\nmodel name\t: Korvo "
            "Test "
            "CPU @ 3.00GHz\n");
        // Total is 2097152 kB, or 2048 MB. Used page file is Committed_AS, 1048576 kB or 1024 MB;
        // available is CommitLimit less that, 3145728 - 1048576 = 2097152 kB or 2048 MB.
        Put("/proc/meminfo",
            "MemTotal:        2097152 kB\nMemFree:  12 kB\nCommitLimit:     3145728 kB\n"
            "Committed_AS:    1048576 kB\n");
        // NAME and PRETTY_NAME differ, so the test shows that the longer one is taken, without its
        // quotes.
        Put("/etc/os-release", "NAME=\"Korvo\"\nPRETTY_NAME=\"Korvo Linux 1 (test)\"\nID=korvo\n");
        Put("/sys/class/dmi/id/sys_vendor", "Maker Inc.\n");
        Put("/sys/class/dmi/id/product_name", "Model 7\n");
        Put("/sys/class/dmi/id/bios_vendor", "BiosCo\n");
        Put("/sys/class/dmi/id/bios_version", "1.2\n");
        Put("/sys/class/dmi/id/bios_date", "01/02/2020\n");
        // A PCI device with its full set of identity files. The subsystem vendor and device
        // differ, which shows their order in the device ID: device first, as in SUBSYS_0B0B1028.
        const std::string gpu = "/sys/bus/pci/devices/0000:00:02.0/";
        Put(gpu + "vendor", "0x8086\n");
        Put(gpu + "device", "0x46a6\n");
        Put(gpu + "subsystem_vendor", "0x1028\n");
        Put(gpu + "subsystem_device", "0x0b0b\n");
        Put(gpu + "revision", "0x0c\n");
        Put(gpu + "class", "0x030000\n");
        // The link's target is not created, so the driver name i915 has to come from the text of
        // the link. The Put calls before it have made the folder that the link goes into.
        ASSERT_EQ(symlink("../../../bus/pci/drivers/i915", (scratch.File("root") + gpu + "driver").c_str()),
                  0);
        // The second device has just the two identity files and no driver link, so it must still
        // be listed, with an empty driver list.
        Put("/sys/bus/pci/devices/0000:00:1f.3/vendor", "0x8086\n");
        Put("/sys/bus/pci/devices/0000:00:1f.3/device", "0x51c8\n");
        // The two lengths differ, 1234 and 10 bytes, so a size attached to the wrong file shows
        // up.
        Put("/lib/libkorvotest.so.1.2.3", std::string(1234, 'x'));
        Put("/lib/libplain.so", "0123456789");
        // Six mappings that should give three libraries: the first is mapped twice but listed
        // once, [heap] is no file, and "program.sorted" contains ".so" without being a library.
        // The deleted one stays listed, without its suffix and marked as not existing.
        Put("/proc/self/maps",
            "7f00-7f01 r-xp 00000000 08:01 123    /lib/libkorvotest.so.1.2.3\n"
            "7f01-7f02 r--p 00001000 08:01 123    /lib/libkorvotest.so.1.2.3\n"
            "7f02-7f03 r-xp 00000000 08:01 124    /lib/libplain.so\n"
            "7f03-7f04 rw-p 00000000 00:00 0      [heap]\n"
            "7f04-7f05 r-xp 00000000 08:01 125    /usr/bin/program.sorted\n"
            "7f05-7f06 r-xp 00000000 08:01 126    /lib/libgone.so.2 (deleted)\n");
        char real[4096];
        // Mount points are listed by their resolved path, so the fixture needs the drive root with
        // symbolic links followed; the temporary folder may itself be reached through one.
        ASSERT_TRUE(realpath(scratch.File("drive root").c_str(), real));
        std::string escaped;
        for (char c : std::string(real)) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        // The drive root lies under both mounts, and the deeper one, korvofs, must win over "/".
        // The first line has an optional field before the lone dash and the second has none, so
        // the file system type can't be read at a fixed position. The source name carries an
        // escaped space as well.
        Put("/proc/self/mountinfo",
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "40 22 0:35 / " +
                escaped + " rw,relatime - korvofs korvo\\040source rw\n");
        driveRealPath = real;
    }

    test::ScratchFolder scratch;
    std::string savedLocale, driveRealPath;
    bool hadLocale = false;
};

TEST_F(SysinfoTest, CollectsEveryRecordFromItsSources) {
    ASSERT_NO_FATAL_FAILURE(WriteMachine());
    Services services;
    services.audioDevices = FakeAudio;
    services.controllers = FakeControllers;
    services.musicSoundFont = FakeSoundFont;
    services.networkConnections = FakeConnections;
    DxDiagCollector c(services);
    // Collecting is refused until Initialise has been called, and the refusal must not spoil the
    // collection that follows.
    EXPECT_EQ(c.CollectAll(), ResultInvalidArgument);
    EXPECT_EQ(c.Initialise(0), ResultOk);
    ASSERT_EQ(c.CollectAll(), ResultOk);

    const SystemInfo& s = *c.systemInfo;
    // The three numbers come from the release "6.1.0-18-amd64"; what follows the third number is
    // dropped.
    EXPECT_EQ(s.dwOSMajorVersion, 6u);
    EXPECT_EQ(s.dwOSMinorVersion, 1u);
    EXPECT_EQ(s.dwOSBuildNumber, 0u);
    EXPECT_EQ(s.dwDirectXVersionMajor, 9u);
    EXPECT_EQ(s.dwDirectXVersionMinor, 0u);
    EXPECT_STREQ(s.szDirectXVersionLetter, "");
    EXPECT_STREQ(s.szDirectXVersionLongEnglish, "DirectX 9.0");
    EXPECT_EQ(s.ullPhysicalMemory, 2097152ull * 1024);
    EXPECT_EQ(s.ullUsedPageFile, 1048576ull * 1024);
    EXPECT_EQ(s.ullAvailPageFile, 2097152ull * 1024);
    EXPECT_STREQ(s.szPhysicalMemoryEnglish, "2048MB RAM");
    EXPECT_STREQ(s.szPageFileEnglish, "1024MB used, 2048MB available");
    EXPECT_EQ(std::string(s.szWindowsDir), os::DriveRoot());
    EXPECT_STREQ(s.szProcessorEnglish, "Korvo Test CPU @ 3.00GHz (2 CPUs)");
    EXPECT_STREQ(s.szSystemManufacturerEnglish, "Maker Inc.");
    EXPECT_STREQ(s.szSystemModelEnglish, "Model 7");
    EXPECT_STREQ(s.szBIOSEnglish, "BiosCo 1.2 01/02/2020");
    EXPECT_STREQ(s.szMachineNameEnglish, "testhost");
    EXPECT_STREQ(s.szMachineNameLocalized, "testhost");
    EXPECT_STREQ(s.szOSEnglish, "Korvo Linux 1 (test)");
    EXPECT_STREQ(s.szOSExEnglish, "Korvo Linux 1 (test) 6.1.0-18-amd64");
    EXPECT_STREQ(s.szOSExLongEnglish, "Korvo Linux 1 (test) 6.1.0-18-amd64 x86_64");
    EXPECT_STREQ(s.szOSExLongLocalized, s.szOSExLongEnglish);
    // Comes from the LC_ALL value that SetUp put in place.
    EXPECT_STREQ(s.szLanguagesEnglish, "de_DE.UTF-8");
    EXPECT_STREQ(s.szBuildLab, "Unknown");
    EXPECT_STREQ(s.szCSDVersion, "Unknown");
    EXPECT_EQ(s.bDebug, 0u);
    // These values belong to the processor running the test, so they are compared with a second
    // reading and not with constants. Index 0 is eax and index 3 is edx.
    auto leaves = hostinfo::ExtendedCpuidLeaves();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s.extendedCpuFunctionBitmasks[i][0], leaves[i].eax);
        EXPECT_EQ(s.extendedCpuFunctionBitmasks[i][3], leaves[i].edx);
    }

    // Must be fatal: the lines below index the list. The device at 02.0 is expected ahead of the
    // one at 1f.3.
    ASSERT_EQ(c.systemDevices.size(), 2u);
    EXPECT_STREQ(c.systemDevices[0]->szDescription, "PCI device 8086:46A6 (class 030000)");
    EXPECT_STREQ(c.systemDevices[0]->szDeviceID,
                 "PCI\\VEN_8086&DEV_46A6&SUBSYS_0B0B1028&REV_0C\\0000:00:02.0");
    ASSERT_EQ(c.systemDevices[0]->drivers.size(), 1u);
    EXPECT_STREQ(c.systemDevices[0]->drivers[0]->szName, "i915");
    EXPECT_EQ(c.systemDevices[0]->drivers[0]->bExists, 1u);
    EXPECT_TRUE(c.systemDevices[1]->drivers.empty());

    const auto& files = c.directXFiles->files;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_STREQ(files[0]->szName, "libkorvotest.so.1.2.3");
    EXPECT_STREQ(files[0]->szVersion, "1.2.3");
    EXPECT_EQ(files[0]->lNumBytes, 1234);
    EXPECT_EQ(files[0]->bExists, 1u);
    // File times count 100-nanosecond steps from 1601, and the low 32 bits cover only about 430
    // seconds. A file written now therefore has a high half above zero, whatever the clock says
    // exactly.
    EXPECT_NE(files[0]->dwFileTimeHigh, 0u);
    EXPECT_STREQ(files[1]->szName, "libplain.so");
    // Nothing follows ".so" in this name, so there is no version to take, unlike "1.2.3" in the
    // first.
    EXPECT_STREQ(files[1]->szVersion, "Unknown");
    EXPECT_EQ(files[1]->lNumBytes, 10);
    EXPECT_STREQ(files[2]->szName, "libgone.so.2");
    EXPECT_EQ(files[2]->bExists, 0u);

    EXPECT_TRUE(c.displayDevices.empty());  // no display service bound

    ASSERT_EQ(c.soundDevices.size(), 2u);
    EXPECT_STREQ(c.soundDevices[1]->szDescription, "Speakers B");
    EXPECT_STREQ(c.soundDevices[1]->szDriverName, "fakeaudio");
    EXPECT_STREQ(c.soundDevices[1]->szGuidDeviceID, "Unknown");
    ASSERT_EQ(c.soundCaptureDevices.size(), 1u);
    EXPECT_STREQ(c.soundCaptureDevices[0]->szDescription, "Microphone");

    EXPECT_EQ(c.music->bDMusicInstalled, 1u);
    EXPECT_STREQ(c.music->szGMFilePath, "/usr/share/sounds/sf2/test.sf2");

    // The keyboard and the mouse are listed ahead of the one fake controller, which is therefore
    // at index 2.
    ASSERT_EQ(c.input->devices.size(), 3u);
    EXPECT_STREQ(c.input->devices[0]->szInstanceName, "Keyboard");
    EXPECT_STREQ(c.input->devices[1]->szInstanceName, "Mouse");
    const InputDevice& pad = *c.input->devices[2];
    EXPECT_STREQ(pad.szInstanceName, "Pad");
    EXPECT_EQ(pad.dwVendorID, 0x045eu);
    EXPECT_EQ(pad.dwProductID, 0x028eu);
    EXPECT_EQ(pad.dwDevType, 0x14u);
    EXPECT_EQ(pad.bAttached, 1u);

    ASSERT_EQ(c.networking->serviceProviders.size(), 1u);
    EXPECT_STREQ(c.networking->serviceProviders[0]->szNameEnglish, "Internet TCP/IP Connection");
    EXPECT_TRUE(c.filters->empty());

    ASSERT_EQ(c.logicalDisks.size(), 1u);
    // Despite its name, the field holds the mount point's path here.
    EXPECT_EQ(std::string(c.logicalDisks[0]->szDriveLetter), driveRealPath);
    EXPECT_STREQ(c.logicalDisks[0]->szFileSystem, "korvofs");
    EXPECT_STREQ(c.logicalDisks[0]->szModel, "korvo source");
    // The size is that of the real file system holding the scratch folder, so just the unit can be
    // checked.
    EXPECT_NE(std::strstr(c.logicalDisks[0]->szMaxSpace, " GB"), nullptr);

    TerminatedTexts t;
    t.Collector(c);
    // A floor and not an exact count: it catches a walk that skips whole records, yet leaves room
    // for fields to be added.
    EXPECT_GT(t.checked, 150);
}

TEST_F(SysinfoTest, LongTextsAreCutWithinTheirWidths) {
    Put("/etc/os-release", "PRETTY_NAME=\"" + std::string(500, 'o') + "\"\n");
    Put("/proc/cpuinfo", "model name : " + std::string(400, 'c') + "\n");
    // An explicit empty Services binds nothing, whereas the collectors built without an argument
    // further down use the default services.
    DxDiagCollector c(Services{});
    c.Initialise(1);
    ASSERT_EQ(c.CollectAll(), ResultOk);
    // Source texts of 500 and 400 letters are longer than the fields. A length of 99 means 99
    // letters and a terminator in a width of 100; likewise 299 in 300 and 199 in 200.
    EXPECT_EQ(std::strlen(c.systemInfo->szOSEnglish), 99u);
    EXPECT_EQ(std::strlen(c.systemInfo->szOSExLongEnglish), 299u);
    EXPECT_EQ(std::strlen(c.systemInfo->szProcessorEnglish), 199u);
    TerminatedTexts t;
    t.Collector(c);
}

TEST_F(SysinfoTest, NothingFailsWithoutSources) {
    // An empty source root: nothing under /proc, /sys or /etc can be read; no service is bound.
    hostinfo::SetKernelIdentitySource([] { return hostinfo::KernelIdentity{}; });
    // Replaces the identity from SetUp by an empty one, so the version numbers fall to 0 and the
    // host name to "Unknown".
    DxDiagCollector c(Services{});
    c.Initialise(1);
    ASSERT_EQ(c.CollectAll(), ResultOk);
    const SystemInfo& s = *c.systemInfo;
    EXPECT_EQ(s.dwOSMajorVersion, 0u);
    EXPECT_EQ(s.ullPhysicalMemory, 0u);
    EXPECT_STREQ(s.szProcessorEnglish, "Unknown");
    EXPECT_STREQ(s.szSystemManufacturerEnglish, "Unknown");
    EXPECT_STREQ(s.szBIOSEnglish, "Unknown");
    EXPECT_STREQ(s.szMachineNameEnglish, "Unknown");
    EXPECT_STREQ(s.szPageFileEnglish, "Unknown");
    EXPECT_TRUE(c.systemDevices.empty());
    EXPECT_TRUE(c.directXFiles->files.empty());
    EXPECT_TRUE(c.displayDevices.empty());
    EXPECT_TRUE(c.soundDevices.empty());
    EXPECT_TRUE(c.soundCaptureDevices.empty());
    EXPECT_EQ(c.music->bDMusicInstalled, 0u);
    EXPECT_STREQ(c.music->szGMFilePath, "Unknown");
    EXPECT_EQ(c.input->devices.size(), 2u);  // the keyboard and the mouse
    EXPECT_TRUE(c.networking->serviceProviders.empty());
    ASSERT_EQ(c.logicalDisks.size(), 1u);  // the sizes come from the file system itself
    // The drive root still exists and gives one disk, but with no mountinfo to read its file
    // system type stays unknown.
    EXPECT_STREQ(c.logicalDisks[0]->szFileSystem, "Unknown");
    TerminatedTexts t;
    t.Collector(c);
}

TEST_F(SysinfoTest, TheRealMachineCollectsWithTheDefaultServices) {
    // Undoes the replacements from SetUp, so that the real /proc, /sys and kernel are read. The
    // checks below are loose because the values differ from one computer to the next.
    hostinfo::SetSourceRoot("");
    hostinfo::SetKernelIdentitySource(nullptr);
    DxDiagCollector c;
    c.Initialise(1);
    ASSERT_EQ(c.CollectAll(), ResultOk);
    EXPECT_GT(c.systemInfo->ullPhysicalMemory, 0u);
    EXPECT_NE(std::strstr(c.systemInfo->szProcessorEnglish, "CPUs)"), nullptr)
        << c.systemInfo->szProcessorEnglish;
    EXPECT_GT(c.systemInfo->dwOSMajorVersion, 0u);
    EXPECT_FALSE(c.directXFiles->files.empty());  // this program's own libraries
    // Networking lists the multiplayer module's one connection.
    ASSERT_EQ(c.networking->serviceProviders.size(), 1u);
    EXPECT_STREQ(c.networking->serviceProviders[0]->szNameEnglish, "Internet TCP/IP Connection");
    TerminatedTexts t;
    t.Collector(c);
}

TEST_F(SysinfoTest, TheDisplayRecordComesFromTheDisplayDevice) {
    test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({}));
    // The default services find the device through the link table, so it has to be linked before
    // the collection.
    test::LinkDevice(offscreen.device);
    DxDiagCollector c;  // the default services: the device through the link table
    c.Initialise(1);
    ASSERT_EQ(c.CollectAll(), ResultOk);
    ASSERT_EQ(c.displayDevices.size(), 1u);
    const DisplayDevice& d = *c.displayDevices[0];
    EXPECT_STRNE(d.szDescription, "Unknown");
    EXPECT_STRNE(d.szManufacturer, "Unknown");
    EXPECT_STRNE(d.szDriverVersion, "Unknown");
    EXPECT_EQ(d.dwDDIVersion, 9u);
    const std::string memory = d.szDisplayMemoryLocalized;
    // Either the size is unknown or at least one character stands before " MB". The length test
    // must come first: for a text shorter than three, size() - 3 would wrap round and substr would
    // throw.
    EXPECT_TRUE(memory == "Unknown" || (memory.size() > 3 && memory.substr(memory.size() - 3) == " MB"))
        << memory;
    // atoi stops at the first non-digit, so "512 MB" gives 512 and "Unknown" gives 0, which is
    // also what the query must return when the size isn't known.
    EXPECT_EQ(QueryDisplayMemory(), std::atoi(d.szDisplayMemoryLocalized));
    // llvmpipe renders in software: no acceleration flags.
    if (std::strstr(d.szDescription, "llvmpipe")) {
        EXPECT_EQ(d.b3DAccelerationExists, 0u);
        EXPECT_EQ(d.bDDAccelerationEnabled, 0u);
    }
    // An offscreen device may have no display mode to report, so the text is checked only when a
    // width was found.
    if (d.dwWidth > 0) {
        EXPECT_NE(std::strstr(d.szDisplayModeEnglish, " x "), nullptr);
    }
    TerminatedTexts t;
    t.All(c.displayDevices);
    // Unlinked while the device is still alive, since the offscreen object goes at the end of the
    // scope and the table would keep a pointer to it.
    test::LinkDevice(nullptr);
    EXPECT_EQ(QueryDisplayMemory(), 0);  // no display device
}

}  // namespace
}  // namespace korvo::sysinfo
