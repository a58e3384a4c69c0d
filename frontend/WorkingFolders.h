#pragma once

#include <vector>

#include "platform/Text.h"

class TVornNFe;

namespace frontend {

// The folders of a front end: XMLS for the downloaded invoices and XMLS/Temp for what the services
// save, inside a base folder (the program folder for the window), and the schemas beside the program.
class WorkingFolders {
public:
    // Base: component text, with or without a trailing separator.
    explicit WorkingFolders(const AnsiString& Base);

    // Creates both folders, notes the *.xml files that Temp holds now and deletes them, then points the
    // component's working, download and schema folders at them. Raises std::filesystem::filesystem_error
    // when Temp cannot be created; the steps after it are then skipped.
    void StartUp(TVornNFe& Nfe);

    // Deletes from Folder the files noted at start-up; one that is gone or locked is skipped. Files
    // written since the start stay.
    void CleanTemp(const AnsiString& Folder) const;

    // XMLS, with a trailing separator.
    const AnsiString& Downloads() const { return FDownloads; }
    // XMLS/Temp, without one.
    const AnsiString& Temp() const { return FTemp; }

private:
    AnsiString FDownloads;
    AnsiString FTemp;
    std::vector<AnsiString> FStartUpNames;
};

}  // namespace frontend
