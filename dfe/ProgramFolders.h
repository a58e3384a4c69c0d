#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Text.h"

// Where the program keeps its files. A portable copy, whose folder the user can write, keeps
// everything beside the executable. An installed one cannot write there (and must not, even when
// run by root), so it writes under the user's data folder and reads what it ships from the
// package's share folder.
struct ProgramFolders {
    bool Installed = false;
    // Where the program writes (XMLS, XMLS/Temp, Docs); ends with a separator.
    AnsiString Data;
    // Where the shipped read-only files are (Schemas/, the address-book file); ends with a separator.
    AnsiString Shipped;
};

struct ProgramFolderInputs {
    std::filesystem::path ProgramFolder;
    std::filesystem::path XdgDataHome;  // empty when unset
    std::filesystem::path Home;
    std::function<bool(const std::filesystem::path&)> IsWritable;
};

// Installed when the executable sits in <prefix>/bin beside <prefix>/share/tarvix, or when its folder
// is not writable; portable otherwise.
ProgramFolders DecideProgramFolders(const ProgramFolderInputs& In);

// The decision for the running process: its executable's folder, its environment, FolderIsWritable.
ProgramFolders CurrentProgramFolders();

// What the program ships (Name: "Schemas", the address-book file) in Own, its shipped folder; when Own
// has no such entry, as for a program that only links the library, the first of the library's data
// folders that has it; Own's path when none does.
AnsiString FindShipped(const AnsiString& Own, const std::string& Name,
                       const std::vector<std::filesystem::path>& LibraryData);

// The library's installed data folders: vorn/ under each entry of $XDG_DATA_DIRS (its default when
// unset), then under the data folder of the prefix the library was configured to install into.
std::vector<std::filesystem::path> LibraryDataFolders();

// FindShipped for the running process.
AnsiString ShippedPath(const std::string& Name);

// Whether this process may create files in the folder (access(2) with the effective ids).
bool FolderIsWritable(const std::filesystem::path& Folder);
