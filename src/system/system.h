// The system module: numbered DLL slots and calls of their exported functions by name, physical
// memory totals, the Escape-key and system-key switches, the exit message and the checklist readers
// through which the list commands of other modules hand back their rows.
#pragma once

#include <cstdint>

namespace korvo {
struct CoreData;
struct ModuleLinkTable;
}  // namespace korvo

namespace korvo::system {

// ---- Memory ----------------------------------------------------------------------------------
int GetTotalPhysicalMemory();  // megabytes, rounded up
int GetAvailablePhysicalMemory();

// ---- Switches and exit message ---------------------------------------------------------------
void DisableEscapeKey();  // Escape no longer closes the window
void EnableEscapeKey();
int DisableSystemKeys();  // keeps the desktop's key combinations in our window
int EnableSystemKeys();
void SetExitMessage(const char* text, const char* caption);

// ---- Checklist (rows numbered from 1) --------------------------------------------------------
void EmptyChecklist();
int GetChecklistCount();
int GetChecklistValueA(int row);
int GetChecklistValueB(int row);
int GetChecklistValueC(int row);
int GetChecklistValueD(int row);
float GetChecklistValueE(int row);
float GetChecklistValueF(int row);
float GetChecklistValueG(int row);
float GetChecklistValueH(int row);
char* GetChecklistString(int row);  // new string, or null

// ---- DLLs (numbers 1..255) -------------------------------------------------------------------
void LoadDll(const char* fileName, int number);
void DeleteDll(int number);
int DllExists(int number);
int DllFunctionExists(int number, const char* functionName);
// Calls an exported function with 32-bit integer arguments in the order given; returns its 32-bit
// integer result (0 after an error).
int CallDllFunction0(int number, const char* functionName);
int CallDllFunction1(int number, const char* functionName, int a1);
int CallDllFunction2(int number, const char* functionName, int a1, int a2);
int CallDllFunction3(int number, const char* functionName, int a1, int a2, int a3);
int CallDllFunction4(int number, const char* functionName, int a1, int a2, int a3, int a4);
int CallDllFunction5(int number, const char* functionName, int a1, int a2, int a3, int a4, int a5);
int CallDllFunction6(int number, const char* functionName, int a1, int a2, int a3, int a4, int a5, int a6);
int CallDllFunction7(int number, const char* functionName, int a1, int a2, int a3, int a4, int a5, int a6,
                     int a7);
int CallDllFunction8(int number, const char* functionName, int a1, int a2, int a3, int a4, int a5, int a6,
                     int a7, int a8);
int CallDllFunction9(int number, const char* functionName, int a1, int a2, int a3, int a4, int a5, int a6,
                     int a7, int a8, int a9);
int CallDllFunction10(int number, const char* functionName, int a1, int a2, int a3, int a4, int a5, int a6,
                      int a7, int a8, int a9, int a10);
// The arguments from an array; at most MaxCallArguments of them. A count below 0 or above that, or
// a null array with a count, records 9705 and makes no call (0).
constexpr int MaxCallArguments = 32;
int CallDllFunctionArray(int number, const char* functionName, const int* arguments, int count);

// ---- Second command layer --------------------------------------------------------------------
CoreData* GetCoreDataPointer();  // the record given to PassCoreData

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | DLL number outside 1 to 255                | 9705, result 0; nothing changes              |
// | a DLL number holding none                  | 9702, result 0 (DllExists,                   |
// |                                            |   DllFunctionExists: 0, nothing recorded)    |
// | LoadDll of a file that does not load; into | nothing recorded (notice 9701); 9703, the    |
// |   a number in use                          |   library there stays                        |
// | a function the library lacks               | 9704, result 0 (DllFunctionExists: 0)        |
// | CallDllFunctionArray of a count below 0 or | 9705, no call                                |
// |   above 32, or no array                    |                                              |
// | a checklist row with no list (none made,   | 9005; 9001; 9004; 9002; result 0 or null     |
// |   or emptied); row outside the list's      |                                              |
// |   room; a value of a list of texts; a row  |                                              |
// |   past the list                            |                                              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points ---------------------------------------------------------------------
void Constructor();  // empties every DLL slot
void Destructor();   // unloads every DLL
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int mode);  // nothing
// Stores the entry points above into the link table's system block.
void FillLinks(ModuleLinkTable& table);  // and its RefreshD3D slot of the display block

}  // namespace korvo::system
