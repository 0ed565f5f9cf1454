// The records of the system-information collector, field for field and in order: each record is a
// list of fields (kind, name, width in bytes for texts) from which both the struct and a visitor
// over its fields are made, so that the two never differ. Texts are 8-bit, NUL-terminated within
// their width; Bool is a 32-bit 0 or 1. Records are zero-filled when made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace korvo::sysinfo {

// The kind is an ordinary argument of the visitor, so it is known at run time only. It is still
// needed beside the field's type: U32 and Bool are both stored as uint32_t, and only the kind
// tells a number from a flag. The enumerators are also pasted into macro names, so a new kind
// needs an enumerator here and a KORVO_SYSINFO_MEMBER_ macro of the same spelling below.
enum class FieldKind { Text, U32, I32, Bool, U64 };

// The width counts the terminating NUL, so a 260-byte text holds at most 259 characters. The
// characters lie inside the record itself, which means that a longer source must be cut before it
// is stored.
#define KORVO_SYSINFO_MEMBER_Text(name, width) char name[width];
// For the number kinds the width is accepted and dropped; the lists pass 0 so that each entry has
// the same three arguments.
#define KORVO_SYSINFO_MEMBER_U32(name, width) uint32_t name;
#define KORVO_SYSINFO_MEMBER_I32(name, width) int32_t name;
// The type does not hold the value to 0 or 1; code that writes the field has to do so.
#define KORVO_SYSINFO_MEMBER_Bool(name, width) uint32_t name;
// This is the widest field type. Where it is aligned to 8 bytes, the compiler may put padding in
// front of it, as in SystemInfo.
#define KORVO_SYSINFO_MEMBER_U64(name, width) uint64_t name;
// Pasting the kind onto the prefix picks one of the macros above. For example, X(Text, szName,
// 260) turns into KORVO_SYSINFO_MEMBER_Text(szName, 260) and then into char szName[260]; so a
// misspelt kind fails to compile.
#define KORVO_SYSINFO_MEMBER(kind, name, width) KORVO_SYSINFO_MEMBER_##kind(name, width)
// Relies on the parameter names r and visit of VisitFieldsOf, so renaming either there breaks this
// macro. X(U32, dwWidth, 0) becomes visit("dwWidth", FieldKind::U32, r.dwWidth); the reported name
// is therefore the member's own spelling, and renaming a member changes what visitors see.
#define KORVO_SYSINFO_VISIT(kind, name, width) visit(#name, FieldKind::kind, r.name);

// Declares the record's fields and `VisitFields(record, visit)`, which calls
// visit(name, kind, field) for each field in order (texts as char arrays of their width).
#define KORVO_SYSINFO_FIELDS(Record, LIST)                      \
    LIST(KORVO_SYSINFO_MEMBER)                                  \
    template <class R, class V>                                 \
    friend void VisitFieldsOf(R& r, V&& visit, const Record*) { \
        LIST(KORVO_SYSINFO_VISIT)                               \
    }

// R is deduced with its constness, so a const record hands out read-only fields and a mutable one
// hands out fields that the visitor can fill. The visitor must compile for char arrays of each
// width used as well as for the integer types, which in practice means a generic lambda or
// overloads. Its return value is ignored, so it cannot stop the walk early.
template <class R, class V>
void VisitFields(R& record, V&& visit) {
    // The null pointer is only a tag and is never read. VisitFieldsOf is a friend defined inside
    // each record, so it is found through the argument's type and not by ordinary lookup. The
    // tag's type also keeps the friends apart: without that parameter, each record would define
    // the same template again in this namespace. The visitor is passed on as an lvalue because it
    // is called once per field.
    VisitFieldsOf(record, visit, static_cast<const R*>(nullptr));
}

// ---- A driver or system file ---------------------------------------------------------------------
#define KORVO_FILE_FIELDS(X)                                                                        \
    X(Text, szName, 260)                                                                            \
    X(Text, szPath, 260)                                                                            \
    X(Text, szVersion, 50)                                                                          \
    X(Text, szLanguageEnglish, 100)                                                                 \
    X(Text, szLanguageLocalized, 100) X(U32, dwFileTimeLow, 0) X(U32, dwFileTimeHigh, 0)            \
        X(Text, szDatestampEnglish, 30) X(Text, szDatestampLocalized, 30) X(Text, szAttributes, 50) \
            X(I32, lNumBytes, 0) X(Bool, bExists, 0) X(Bool, bBeta, 0) X(Bool, bDebug, 0)           \
                X(Bool, bObsolete, 0) X(Bool, bProblem, 0)
// The struct has no constructor and no default values, so zeros come from how it is created:
// std::make_unique<FileRecord>() or FileRecord{} clears it, while a plain local FileRecord leaves
// its fields unset. Adding a constructor with a body of its own would lose that clearing. The same
// holds for the other records here.
struct FileRecord {
    // Field order is kept, but the fields are not packed. The five leading texts take 260 + 260 +
    // 50 + 100 + 100 = 770 bytes, so dwFileTimeLow starts at 772 after two bytes of padding. Go
    // through VisitFields to write a record out, not through its raw bytes. lNumBytes is signed
    // and 32 bits wide, so it cannot hold a size above 2,147,483,647.
    KORVO_SYSINFO_FIELDS(FileRecord, KORVO_FILE_FIELDS)
};
using FileList = std::vector<std::unique_ptr<FileRecord>>;

// ---- System information --------------------------------------------------------------------------
#define KORVO_SYSTEM_INFO_FIELDS(X)                                                                          \
    X(U32, dwOSMajorVersion, 0)                                                                              \
    X(U32, dwOSMinorVersion, 0)                                                                              \
    X(U32, dwOSBuildNumber, 0)                                                                               \
    X(U32, dwOSPlatformID, 0)                                                                                \
    X(U32, dwDirectXVersionMajor, 0) X(U32, dwDirectXVersionMinor, 0) X(Text, szDirectXVersionLetter, 2) X(  \
        Bool, bDebug, 0) X(Bool, bNECPC98, 0) X(U64, ullPhysicalMemory, 0) X(U64, ullUsedPageFile, 0)        \
        X(U64, ullAvailPageFile, 0) X(Bool, bNetMeetingRunning, 0) X(Bool, bIsD3D8DebugRuntimeAvailable, 0)  \
            X(Bool, bIsD3DDebugRuntime, 0) X(Bool, bIsDInput8DebugRuntimeAvailable, 0) X(                    \
                Bool, bIsDInput8DebugRuntime, 0) X(Bool, bIsDMusicDebugRuntimeAvailable, 0)                  \
                X(Bool, bIsDMusicDebugRuntime, 0) X(Bool, bIsDDrawDebugRuntime, 0) X(                        \
                    Bool, bIsDPlayDebugRuntime, 0) X(Bool, bIsDSoundDebugRuntime, 0)                         \
                    X(I32, nD3DDebugLevel, 0) X(I32, nDDrawDebugLevel, 0) X(I32, nDIDebugLevel, 0) X(        \
                        I32, nDMusicDebugLevel, 0) X(I32, nDPlayDebugLevel, 0)                               \
                        X(I32, nDSoundDebugLevel, 0) X(I32, nDShowDebugLevel, 0) X(Text, szWindowsDir, 260)  \
                            X(Text, szBuildLab, 100) X(Text, szDxDiagVersion, 100) X(                        \
                                Text, szSetupParamEnglish, 100) X(Text, szProcessorEnglish, 200)             \
                                X(Text, szSystemManufacturerEnglish, 200) X(Text, szSystemModelEnglish, 200) \
                                    X(Text, szBIOSEnglish,                                                   \
                                      200) X(Text, szPhysicalMemoryEnglish, 100)                             \
                                        X(Text, szCSDVersion, 200) X(Text, szDirectXVersionEnglish, 100) X(  \
                                            Text,                                                            \
                                            szDirectXVersionLongEnglish,                                     \
                                            100) X(Text, szMachineNameLocalized,                             \
                                                   200) X(Text, szOSLocalized, 100)                          \
                                            X(Text, szOSExLocalized, 100) X(Text, szOSExLongLocalized, 300)  \
                                                X(Text, szLanguagesLocalized,                                \
                                                  200) X(Text, szPageFileLocalized, 100)                     \
                                                    X(Text, szTimeLocalized, 100)                            \
                                                        X(Text, szMachineNameEnglish, 200)                   \
                                                            X(Text, szOSEnglish, 100)                        \
                                                                X(Text, szOSExEnglish, 100)                  \
                                                                    X(Text, szOSExLongEnglish, 300)          \
                                                                        X(Text, szLanguagesEnglish, 200)     \
                                                                            X(Text, szPageFileEnglish, 100)  \
                                                                                X(Text, szTimeEnglish, 100)
// Many texts come as an English and a Localized field. They are separate buffers with nothing that
// keeps them in step, so code that fills one has to fill the other too.
struct SystemInfo {
    // The visitor covers the listed fields only; the bitmask table below needs a loop of its own.
    // In that table row 0 stands for 0x80000009 and row 15 for 0x80000018, and each column holds
    // 32 bits: [3][2] is 0x8000000c, bits 64_95.
    KORVO_SYSINFO_FIELDS(SystemInfo, KORVO_SYSTEM_INFO_FIELDS)
    // ExtendedCPUFunctionBitmasks_0x800000%0.2x_bits with i + 9: bits 0_31, 32_63, 64_95, 96_127.
    uint32_t extendedCpuFunctionBitmasks[16][4];
};

// ---- DirectX files, system devices, logical disks ------------------------------------------------
#define KORVO_DIRECTX_FILES_FIELDS(X) \
    X(Text, szDXFileNotesLocalized, 3000) X(Text, szDXFileNotesEnglish, 3000)
// Owns its file records, so it can be moved but not copied. Destroying it frees the whole list.
struct DirectXFiles {
    // VisitFields reaches the two notes and stops there. A caller that wants the files has to walk
    // the list and call VisitFields on each FileRecord.
    KORVO_SYSINFO_FIELDS(DirectXFiles, KORVO_DIRECTX_FILES_FIELDS)
    FileList files;
};

// The two widths differ, so code that copies texts should take the size from the destination array
// and not share one constant.
#define KORVO_SYSTEM_DEVICE_FIELDS(X) X(Text, szDescription, 500) X(Text, szDeviceID, 300)
// Each device owns its driver records outright. A file used by two devices therefore appears as
// two separate FileRecords, and a change to one does not show in the other.
struct SystemDevice {
    KORVO_SYSINFO_FIELDS(SystemDevice, KORVO_SYSTEM_DEVICE_FIELDS)
    FileList drivers;
};

// The free and total space are texts, not numbers, so a caller that wants to compare or add sizes
// has to parse them. dwHardDriveIndex is a plain number with no value set aside for "unknown": in
// a zero-filled record it cannot be told from index 0.
#define KORVO_LOGICAL_DISK_FIELDS(X) \
    X(Text, szDriveLetter, 64)       \
    X(Text, szFreeSpace, 128)        \
    X(Text, szMaxSpace, 128)         \
    X(Text, szFileSystem, 128) X(Text, szModel, 512) X(Text, szPNPDeviceID, 512) X(U32, dwHardDriveIndex, 0)
// The drivers follow the same ownership as in SystemDevice: they live and die with the disk, and
// an empty list is a valid state.
struct LogicalDisk {
    KORVO_SYSINFO_FIELDS(LogicalDisk, KORVO_LOGICAL_DISK_FIELDS)
    FileList drivers;
};

// ---- Display devices -----------------------------------------------------------------------------
#define KORVO_DEINTERLACE_FIELDS(X)                                        \
    X(Text, szD3DInputFormat, 100)                                         \
    X(Text, szD3DOutputFormat, 100)                                        \
    X(Text, szGuid, 100)                                                   \
    X(Text, szCaps, 100)                                                   \
    X(U32, dwNumPreviousOutputFrames, 0) X(U32, dwNumForwardRefSamples, 0) \
        X(U32, dwNumBackwardRefSamples, 0)
// Holds no reference to its display device. The link exists only through the DisplayDevice whose
// list owns the record, so keep the two together when passing one on.
struct DeinterlaceCaps {
    KORVO_SYSINFO_FIELDS(DeinterlaceCaps, KORVO_DEINTERLACE_FIELDS)
};

// The first part of the display fields, cut where the deinterlace list has its place in the order.
// A new field belongs in whichever part keeps its position, since both the struct and the visitor
// follow the list.
#define KORVO_DISPLAY_DEVICE_FIELDS(X)                                                                       \
    X(Text, szDeviceName, 100)                                                                               \
    X(Text, szDescription, 200)                                                                              \
    X(Text, szKeyDeviceID, 200)                                                                              \
    X(Text, szKeyDeviceKey, 200)                                                                             \
    X(Text, szManufacturer, 200) X(Text, szChipType, 100) X(Text, szDACType, 100) X(Text, szRevision, 100)   \
        X(Text, szDisplayMemoryLocalized, 100) X(Text, szDisplayMemoryEnglish, 100)                          \
            X(Text, szDisplayModeLocalized, 100) X(Text, szDisplayModeEnglish, 100) X(U32, dwWidth, 0)       \
                X(U32, dwHeight, 0) X(U32, dwBpp, 0) X(U32, dwRefreshRate, 0) X(Text, szMonitorName, 100) X( \
                    Text, szMonitorMaxRes, 100) X(Text, szDriverName, 100) X(Text, szDriverVersion, 100)     \
                    X(Text, szDriverAttributes, 100) X(Text, szDriverLanguageEnglish, 100)                   \
                        X(Text, szDriverLanguageLocalized, 100) X(Text, szDriverDateEnglish, 100) X(         \
                            Text, szDriverDateLocalized, 100) X(I32, lDriverSize, 0) X(Text, szMiniVdd, 100) \
                            X(Text, szMiniVddDateLocalized, 100) X(Text, szMiniVddDateEnglish, 100)          \
                                X(I32, lMiniVddSize, 0) X(Text, szVdd, 100) X(Bool, bCanRenderWindow, 0) X(  \
                                    Bool, bDriverBeta, 0) X(Bool, bDriverDebug, 0) X(Bool, bDriverSigned, 0) \
                                    X(Bool, bDriverSignedValid, 0) X(U32, dwDDIVersion, 0) X(                \
                                        Text, szDDIVersionEnglish, 100) X(Text, szDDIVersionLocalized, 100)  \
                                        X(U32, iAdapter, 0) X(Text, szVendorId, 50) X(Text, szDeviceId, 50)  \
                                            X(Text, szSubSysId, 50) X(Text, szRevisionId, 50)                \
                                                X(U32, dwWHQLLevel, 0) X(Text, szDeviceIdentifier, 100)      \
                                                    X(Text, szDriverSignDate, 50) X(Bool, bNoHardware, 0)    \
                                                        X(Bool, bDDAccelerationEnabled, 0)                   \
                                                            X(Bool, b3DAccelerationExists, 0)                \
                                                                X(Bool, b3DAccelerationEnabled, 0)           \
                                                                    X(Bool, bAGPEnabled, 0)                  \
                                                                        X(Bool, bAGPExists, 0)               \
                                                                            X(Bool, bAGPExistenceValid, 0)   \
                                                                                X(Text, szDXVAModes, 100)
// The second part, visited directly after szDXVAModes. Code that must put the deinterlace entries
// in their place can do so when the visitor reports szDDStatusLocalized, the first name here. The
// eleven texts of 3000 bytes alone add 33,000 bytes to each display device.
#define KORVO_DISPLAY_DEVICE_FIELDS_AFTER(X)                                                              \
    X(Text, szDDStatusLocalized, 100)                                                                     \
    X(Text, szDDStatusEnglish, 100)                                                                       \
    X(Text, szD3DStatusLocalized, 100)                                                                    \
    X(Text, szD3DStatusEnglish, 100)                                                                      \
    X(Text, szAGPStatusLocalized, 100) X(Text, szAGPStatusEnglish, 100) X(Text, szNotesLocalized, 3000)   \
        X(Text, szNotesEnglish, 3000) X(Text, szRegHelpText, 3000) X(Text, szTestResultDDLocalized, 3000) \
            X(Text, szTestResultDDEnglish, 3000) X(Text, szTestResultD3D7Localized, 3000)                 \
                X(Text, szTestResultD3D7English, 3000) X(Text, szTestResultD3D8Localized, 3000)           \
                    X(Text, szTestResultD3D8English, 3000) X(Text, szTestResultD3D9Localized, 3000)       \
                        X(Text, szTestResultD3D9English, 3000)
// Joins both parts because KORVO_SYSINFO_FIELDS takes a single list. Using that macro twice in one
// struct would define the same friend function twice, which does not compile.
#define KORVO_DISPLAY_DEVICE_ALL_FIELDS(X) KORVO_DISPLAY_DEVICE_FIELDS(X) KORVO_DISPLAY_DEVICE_FIELDS_AFTER(X)
// The deinterlace list sits between szDXVAModes and szDDStatusLocalized in the field order; it is
// kept after the fixed fields here, which changes no field's meaning.
struct DisplayDevice {
    // The list below is not visited. Display devices are large and the collector holds them by
    // unique_ptr, so a growing vector moves pointers and not the records; a pointer to a record
    // stays valid until that record is removed.
    KORVO_SYSINFO_FIELDS(DisplayDevice, KORVO_DISPLAY_DEVICE_ALL_FIELDS)
    std::vector<std::unique_ptr<DeinterlaceCaps>> deinterlaceCaps;
};

// ---- Sound ---------------------------------------------------------------------------------------
#define KORVO_SOUND_DEVICE_FIELDS(X)                                                                         \
    X(U32, dwDevnode, 0)                                                                                     \
    X(Text, szGuidDeviceID, 100)                                                                             \
    X(Text, szHardwareID, 200)                                                                               \
    X(Text, szRegKey, 200)                                                                                   \
    X(Text, szManufacturerID, 100) X(Text, szProductID, 100) X(Text, szDescription, 200)                     \
        X(Text, szDriverName, 200) X(Text, szDriverPath, 261) X(Text, szDriverVersion, 100)                  \
            X(Text, szDriverLanguageEnglish, 100) X(Text, szDriverLanguageLocalized, 100) X(                 \
                Text, szDriverAttributes, 100) X(Text, szDriverDateEnglish, 60)                              \
                X(Text, szDriverDateLocalized, 60) X(Text, szOtherDrivers, 200) X(Text, szProvider, 200) X(  \
                    Text, szType, 100) X(I32, lNumBytes, 0) X(Bool, bDriverBeta, 0) X(Bool, bDriverDebug, 0) \
                    X(Bool, bDriverSigned, 0) X(Bool, bDriverSignedValid, 0) X(I32, lAccelerationLevel, 0)   \
                        X(Bool, bDefaultSoundPlayback, 0) X(Bool, bDefaultVoicePlayback, 0)                  \
                            X(Bool, bVoiceManager, 0) X(Bool, bEAX20Listener, 0) X(Bool, bEAX20Source, 0) X( \
                                Bool, bI3DL2Listener, 0) X(Bool, bI3DL2Source, 0) X(Bool, bZoomFX, 0)        \
                                X(U32, dwFlags, 0) X(U32, dwMinSecondarySampleRate, 0) X(                    \
                                    U32, dwMaxSecondarySampleRate, 0) X(U32, dwPrimaryBuffers, 0)            \
                                    X(U32, dwMaxHwMixingAllBuffers, 0) X(U32, dwMaxHwMixingStaticBuffers, 0) \
                                        X(U32, dwMaxHwMixingStreamingBuffers, 0) X(                          \
                                            U32, dwFreeHwMixingAllBuffers,                                   \
                                            0) X(U32, dwFreeHwMixingStaticBuffers,                           \
                                                 0) X(U32, dwFreeHwMixingStreamingBuffers, 0)                \
                                            X(U32, dwMaxHw3DAllBuffers, 0) X(U32, dwMaxHw3DStaticBuffers, 0) \
                                                X(U32, dwMaxHw3DStreamingBuffers, 0) X(                      \
                                                    U32, dwFreeHw3DAllBuffers,                               \
                                                    0) X(U32, dwFreeHw3DStaticBuffers,                       \
                                                         0) X(U32, dwFreeHw3DStreamingBuffers, 0)            \
                                                    X(U32, dwTotalHwMemBytes, 0) X(U32, dwFreeHwMemBytes, 0) \
                                                        X(U32, dwMaxContigFreeHwMemBytes, 0) X(              \
                                                            U32, dwUnlockTransferRateHwBuffers,              \
                                                            0) X(U32, dwPlayCpuOverheadSwBuffers,            \
                                                                 0) X(Text, szNotesLocalized, 3000)          \
                                                            X(Text, szNotesEnglish, 3000)                    \
                                                                X(Text, szRegHelpText, 3000)                 \
                                                                    X(Text, szTestResultLocalized, 3000)     \
                                                                        X(Text, szTestResultEnglish, 3000)
// A flat record with no owned lists, so it can be copied as it is and VisitFields covers all of
// it. The hardware buffer counts come in Max and Free groups, each split into All, Static and
// Streaming; nothing here checks that they agree.
struct SoundDevice {
    // The 4-byte dwDevnode and 2381 bytes of text end at 2385, so lNumBytes starts at 2388.
    // szDriverPath is 261 bytes wide here, against 260 for szPath in FileRecord.
    KORVO_SYSINFO_FIELDS(SoundDevice, KORVO_SOUND_DEVICE_FIELDS)
};

#define KORVO_SOUND_CAPTURE_FIELDS(X)                                                                \
    X(Text, szDescription, 200)                                                                      \
    X(Text, szGuidDeviceID, 100)                                                                     \
    X(Text, szDriverName, 200)                                                                       \
    X(Text, szDriverPath, 261)                                                                       \
    X(Text, szDriverVersion, 100) X(Text, szDriverLanguageEnglish, 100)                              \
        X(Text, szDriverLanguageLocalized, 100) X(Text, szDriverAttributes, 100)                     \
            X(Text, szDriverDateEnglish, 60) X(Text, szDriverDateLocalized, 60) X(I32, lNumBytes, 0) \
                X(Bool, bDriverBeta, 0) X(Bool, bDriverDebug, 0) X(Bool, bDefaultSoundRecording, 0)  \
                    X(Bool, bDefaultVoiceRecording, 0) X(U32, dwFlags, 0) X(U32, dwFormats, 0)
// The default for sound and the default for voice are separate flags, so two different devices can
// hold them. The record cannot ensure that only one device in the list has a given flag set; that
// is up to the code that fills the list.
struct SoundCaptureDevice {
    KORVO_SYSINFO_FIELDS(SoundCaptureDevice, KORVO_SOUND_CAPTURE_FIELDS)
};

// ---- Music ---------------------------------------------------------------------------------------
#define KORVO_MUSIC_PORT_FIELDS(X)                                                    \
    X(Text, szGuid, 300)                                                              \
    X(Bool, bSoftware, 0)                                                             \
    X(Bool, bKernelMode, 0)                                                           \
    X(Bool, bUsesDLS, 0)                                                              \
    X(Bool, bExternal, 0) X(U32, dwMaxAudioChannels, 0) X(U32, dwMaxChannelGroups, 0) \
        X(Bool, bDefaultPort, 0) X(Bool, bOutputPort, 0) X(Text, szDescription, 300)
// The flags are independent fields: a port can be marked as output without being the default.
// szGuid is 300 bytes here but 100 in SoundDevice, so a text copied from here to there may need
// cutting.
struct MusicPort {
    KORVO_SYSINFO_FIELDS(MusicPort, KORVO_MUSIC_PORT_FIELDS)
};

#define KORVO_MUSIC_FIELDS(X)                                                                     \
    X(Bool, bDMusicInstalled, 0)                                                                  \
    X(Text, szGMFilePath, 260)                                                                    \
    X(Text, szGMFileVersion, 100)                                                                 \
    X(Bool, bAccelerationEnabled, 0)                                                              \
    X(Bool, bAccelerationExists, 0) X(Text, szNotesLocalized, 3000) X(Text, szNotesEnglish, 3000) \
        X(Text, szRegHelpText, 3000) X(Text, szTestResultLocalized, 3000) X(Text, szTestResultEnglish, 3000)
// Existence and enabling of acceleration are stored apart, so bAccelerationEnabled at 0 does not
// by itself say that there is none; read bAccelerationExists with it.
struct MusicInfo {
    // Only the fixed fields are visited. The ports are walked separately, and an empty list means
    // that no port was recorded.
    KORVO_SYSINFO_FIELDS(MusicInfo, KORVO_MUSIC_FIELDS)
    std::vector<std::unique_ptr<MusicPort>> ports;
};

// ---- Input ---------------------------------------------------------------------------------------
#define KORVO_INPUT_NODE_FIELDS(X)                                                        \
    X(U32, dwVendorID, 0)                                                                 \
    X(U32, dwProductID, 0)                                                                \
    X(Text, szDescription, 260)                                                           \
    X(Text, szLocation, 260)                                                              \
    X(Text, szMatchingDeviceId, 260) X(Text, szUpperFilters, 260) X(Text, szService, 260) \
        X(Text, szLowerFilters, 260) X(Text, szOEMData, 260) X(Text, szFlags1, 260) X(Text, szFlags2, 260)
// One node of a device tree. It owns both its drivers and its children, so removing a node frees
// everything beneath it. There is no link to the parent; code that needs the path has to carry it
// along while walking down.
struct InputNode {
    KORVO_SYSINFO_FIELDS(InputNode, KORVO_INPUT_NODE_FIELDS)
    FileList drivers;
    // The pointer is what allows a node to hold nodes, since InputNode is still incomplete at this
    // line. VisitFields does not descend, so a full walk visits the node, then its drivers, then
    // repeats for each child. Both such a walk and the destruction of the tree recurse as deep as
    // the tree goes.
    std::vector<std::unique_ptr<InputNode>> children;
};

#define KORVO_INPUT_DEVICE_FIELDS(X)                                         \
    X(Text, szInstanceName, 260)                                             \
    X(Bool, bAttached, 0)                                                    \
    X(U32, dwJoystickID, 0)                                                  \
    X(U32, dwVendorID, 0)                                                    \
    X(U32, dwProductID, 0) X(U32, dwDevType, 0) X(Text, szFFDriverName, 260) \
        X(Text, szFFDriverDateEnglish, 260) X(Text, szFFDriverVersion, 260) X(I32, lFFDriverSize, 0)
// The vendor and product numbers are 32 bits wide, while InputController in sysinfo.h carries 16,
// so widening loses nothing: 0x1234 is kept as 0x00001234. A zero can also be just the initial
// fill.
struct InputDevice {
    KORVO_SYSINFO_FIELDS(InputDevice, KORVO_INPUT_DEVICE_FIELDS)
};

#define KORVO_INPUT_FIELDS(X) \
    X(Bool, bPollFlags, 0)    \
    X(Text, szInputNotesLocalized, 3000) X(Text, szInputNotesEnglish, 3000) X(Text, szRegHelpText, 3000)
// The three node lists are each a set of separate trees, as even usbRoot can hold more than one
// top node. Any of them may be empty.
struct InputInfo {
    KORVO_SYSINFO_FIELDS(InputInfo, KORVO_INPUT_FIELDS)
    std::vector<std::unique_ptr<InputNode>> gameports, usbRoot, ps2Devices;
    // A flat list beside the trees. No field points from a device to its node; the vendor and
    // product numbers are the numeric fields both records have, and they need not be unique.
    std::vector<std::unique_ptr<InputDevice>> devices;
};

// ---- Networking ----------------------------------------------------------------------------------
#define KORVO_SERVICE_PROVIDER_FIELDS(X)                                                             \
    X(Text, szNameLocalized, 200)                                                                    \
    X(Text, szNameEnglish, 200)                                                                      \
    X(Text, szGuid, 100)                                                                             \
    X(Text, szFile, 100)                                                                             \
    X(Text, szPath, 260) X(Text, szVersionLocalized, 50) X(Text, szVersionEnglish, 50)               \
        X(Bool, bRegistryOK, 0) X(Bool, bProblem, 0) X(Bool, bFileMissing, 0) X(Bool, bInstalled, 0) \
            X(U32, dwDXVer, 0)
// A zero-filled record is not a neutral one: bRegistryOK at 0 reads as a bad state, while bProblem
// and bFileMissing at 0 read as good ones. Code that fills the record has to set bRegistryOK
// itself.
struct ServiceProvider {
    KORVO_SYSINFO_FIELDS(ServiceProvider, KORVO_SERVICE_PROVIDER_FIELDS)
};

#define KORVO_NET_APP_FIELDS(X)                                                                      \
    X(Text, szName, 200)                                                                             \
    X(Text, szGuid, 100)                                                                             \
    X(Text, szExeFile, 100)                                                                          \
    X(Text, szExePath, 260)                                                                          \
    X(Text, szExeVersionLocalized, 50) X(Text, szExeVersionEnglish, 50) X(Text, szLauncherFile, 100) \
        X(Text, szLauncherPath, 260) X(Text, szLauncherVersionLocalized, 50)                         \
            X(Text, szLauncherVersionEnglish, 50) X(Bool, bRegistryOK, 0) X(Bool, bProblem, 0)       \
                X(Bool, bFileMissing, 0) X(U32, dwDXVer, 0)
// The executable and the launcher each have their own file, path and version texts, but they share
// one bFileMissing flag. A 1 there does not say which of the two is absent.
struct NetApplication {
    KORVO_SYSINFO_FIELDS(NetApplication, KORVO_NET_APP_FIELDS)
};

#define KORVO_VOICE_CODEC_FIELDS(X) \
    X(Text, szName, 200)            \
    X(Text, szGuid, 100) X(Text, szDescription, 500) X(U32, dwFlags, 0) X(U32, dwMaxBitsPerSecond, 0)
// The maximum rate is a whole 32-bit number, so it needs no parsing, unlike the space texts of
// LogicalDisk.
struct VoiceCodec {
    KORVO_SYSINFO_FIELDS(VoiceCodec, KORVO_VOICE_CODEC_FIELDS)
};

#define KORVO_NET_ADAPTER_FIELDS(X) \
    X(Text, szAdapterName, 200)     \
    X(Text, szSPNameEnglish, 200) X(Text, szSPNameLocalized, 200) X(Text, szGuid, 100) X(U32, dwFlags, 0)
// Refers to its service provider by name text and not by pointer, so the adapter does not depend
// on the provider's lifetime. The name fields are 200 bytes wide here and in ServiceProvider, so a
// name copied between them is not cut.
struct NetAdapter {
    KORVO_SYSINFO_FIELDS(NetAdapter, KORVO_NET_ADAPTER_FIELDS)
};

#define KORVO_NETWORKING_FIELDS(X)         \
    X(Text, szNetworkNotesLocalized, 3000) \
    X(Text, szNetworkNotesEnglish, 3000)   \
    X(Text, szRegHelpText, 3000) X(Text, szTestResultLocalized, 3000) X(Text, szTestResultEnglish, 3000)
// Owns four independent lists beside its notes. Moving the record hands over the lists; copying it
// does not compile.
struct NetworkingInfo {
    // Covers the five texts only, 15,000 bytes in all. Code that writes out the networking part
    // has to walk each of the lists below as well.
    KORVO_SYSINFO_FIELDS(NetworkingInfo, KORVO_NETWORKING_FIELDS)
    std::vector<std::unique_ptr<ServiceProvider>> serviceProviders;
    std::vector<std::unique_ptr<NetApplication>> applications;
    std::vector<std::unique_ptr<VoiceCodec>> voiceCodecs;
    std::vector<std::unique_ptr<NetAdapter>> adapters;
};

// ---- Filters -------------------------------------------------------------------------------------
#define KORVO_FILTER_FIELDS(X)                                                                     \
    X(Text, szName, 1024)                                                                          \
    X(Text, szVersion, 32)                                                                         \
    X(Text, ClsidFilter, 300)                                                                      \
    X(Text, szFileName, 260)                                                                       \
    X(Text, szFileVersion, 32) X(Text, szCatName, 1024) X(Text, ClsidCat, 300) X(U32, dwInputs, 0) \
        X(U32, dwOutputs, 0) X(U32, dwMerit, 0)
// ClsidFilter and ClsidCat are texts although their names lack the sz prefix, so a visitor should
// go by the kind it is given and not by the spelling of the name.
struct DirectShowFilter {
    // The texts add up to 2972 bytes, a multiple of four, so dwInputs follows without padding. In
    // the collector the list of these records is itself behind a unique_ptr, so it can be null as
    // well as empty; check the pointer before walking it.
    KORVO_SYSINFO_FIELDS(DirectShowFilter, KORVO_FILTER_FIELDS)
};

}  // namespace korvo::sysinfo
