#pragma once

#include <vector>

#include "documents/VornUtil.h"
#include "platform/Text.h"

class TVornNFe;

namespace frontend {

// The folders of a front end: XMLS for the downloaded invoices and XMLS/Temp for what the services
// save, inside a base folder (the program folder for a portable copy), and the schemas.
class WorkingFolders {
public:
    // Base receives XMLS; Schemas is the folder of the shipped schemas. Component text, with or without
    // a trailing separator.
    explicit WorkingFolders(const AnsiString& Base,
                            const AnsiString& Schemas = PastaDoPrograma() + "Schemas");

    // Creates both folders, notes the request and answer copies that the services wrote into Temp
    // (TWebServices::IsServiceCopy; regular files only, never through a symbolic link) and deletes
    // them, then points the component's working, download and schema folders at them. Documents in
    // Temp stay. Raises std::filesystem::filesystem_error when Temp cannot be created; the steps after
    // it are then skipped.
    void StartUp(TVornNFe& Nfe);

    // Deletes from Folder the copies noted at start-up that are still regular files; one that is gone
    // or cannot be deleted is skipped. Files written since the start stay. A Folder that is a symbolic
    // link is left alone.
    void LimparPastaTemp(const AnsiString& Folder) const;

    // XMLS, with a trailing separator.
    const AnsiString& Downloads() const { return FDownloads; }
    // XMLS/Temp, without one.
    const AnsiString& Temp() const { return FTemp; }

private:
    AnsiString FDownloads;
    AnsiString FTemp;
    AnsiString FSchemas;
    std::vector<AnsiString> FStartUpNames;
};

}  // namespace frontend
