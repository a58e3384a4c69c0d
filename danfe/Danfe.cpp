/*
 * Draws a list of invoices into one PDF and puts it in place only when it is whole. Cairo produces
 * the PDF as a stream, WriteAll sends that stream to a temporary file beside the target, and
 * Commit renames it over the target. Any exception before that leaves the target untouched,
 * because the temporary file's destructor removes it. The surface must be finished and checked
 * before Commit, since cairo still writes at that point.
 */
#include "danfe/Danfe.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "danfe/DanfeLayout.h"
#include "platform/Text.h"

namespace danfe {

namespace {

// Path text for the messages, converted from UTF-8 to Windows-1252; when the conversion reports
// failure the path is shown as it is.
std::string Named(const std::filesystem::path& File) {
    std::string Ansi;
    return platform::Utf8ToCp1252(File.string(), Ansi) ? Ansi : File.string();
}

// The reason in the user's language for the usual cases.
std::string Reason(int Error) {
    switch (Error) {
        case ENOENT:
        case ENOTDIR:
            return A("a pasta não existe");
        case EACCES:
        case EPERM:
        case EROFS:
            return A("sem permissão de escrita");
        case ENOSPC:
        case EDQUOT:
            return A("disco cheio");
        default:
            return std::strerror(Error);
    }
}

// A temporary file beside the target, removed unless it was renamed over the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& Target) : FTarget(Target) {
        const std::filesystem::path Folder = Target.has_parent_path() ? Target.parent_path() : ".";
        // For "nota.pdf" the pattern is ".nota.pdf.XXXXXX" in the same folder, because a rename
        // cannot cross file systems. mkstemp writes the chosen name into Pattern itself, which is
        // why FPath is taken from it afterwards.
        std::string Pattern = (Folder / ("." + Target.filename().string() + ".XXXXXX")).string();
        FDescriptor = mkstemp(Pattern.data());
        if (FDescriptor < 0)
            throw DanfeError(A("Não foi possível criar o PDF em ") + Named(Folder) + ": " + Reason(errno));
        FPath = Pattern;
        // mkstemp makes it private; a PDF is as readable as the invoices beside it.
        fchmod(FDescriptor, 0644);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (FDescriptor >= 0)
            close(FDescriptor);
        if (!FCommitted)
            unlink(FPath.c_str());
    }

    int Descriptor() const { return FDescriptor; }
    bool Failed() const { return FFailed; }
    void SetFailed() { FFailed = true; }

    // Syncs the data before the rename, so that the final name does not come to stand for contents
    // not yet on disk. FCommitted is set last: if a step fails, the exception leaves the
    // destructor to unlink the temporary file.
    void Commit() {
        const int Done = fsync(FDescriptor) == 0 ? close(FDescriptor) : -1;
        // Kept at once, because later calls may overwrite errno before the message is built.
        const int Error = errno;
        if (Done != 0 && FDescriptor >= 0)
            close(FDescriptor);
        FDescriptor = -1;
        if (Done != 0 || std::rename(FPath.c_str(), FTarget.c_str()) != 0)
            throw DanfeError(A("Não foi possível gravar o PDF ") + Named(FTarget) + ": " +
                             Reason(Done != 0 ? Error : errno));
        FCommitted = true;
    }

private:
    std::filesystem::path FTarget;
    std::string FPath;
    int FDescriptor = -1;
    bool FFailed = false;
    bool FCommitted = false;
};

// Cairo's stream callback. write may take only part of the data or be interrupted by a signal, so
// it loops until all is written. A failure is also noted in the file object, for Check to tell it
// from a drawing error.
cairo_status_t WriteAll(void* Closure, const unsigned char* Data, unsigned int Length) {
    auto* File = static_cast<TemporaryFile*>(Closure);
    while (Length > 0) {
        const ssize_t Written = write(File->Descriptor(), Data, Length);
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0) {
            File->SetFailed();
            return CAIRO_STATUS_WRITE_ERROR;
        }
        Data += Written;
        Length -= static_cast<unsigned int>(Written);
    }
    return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* S) const { cairo_surface_destroy(S); }
};
struct CairoDeleter {
    void operator()(cairo_t* C) const { cairo_destroy(C); }
};

// The write failure is tested first: it also puts cairo into an error status, whose text would say
// less to the user.
void Check(cairo_status_t Status, const TemporaryFile& File, const std::filesystem::path& Pdf) {
    if (File.Failed())
        throw DanfeError(A("Não foi possível gravar o PDF ") + Named(Pdf) +
                         A(": disco cheio ou sem permissão."));
    if (Status != CAIRO_STATUS_SUCCESS)
        throw DanfeError(A("Falha ao desenhar o DANFE: ") + cairo_status_to_string(Status));
}

}  // namespace

void RenderDanfe(const std::vector<Document>& Documents, const std::filesystem::path& Pdf) {
    if (Documents.empty())
        throw DanfeError(A("Nenhuma NF-e para o DANFE."));
    // Declared before the surface, which holds its address and may write through it until
    // destroyed. The inner block ends the surface's life before Commit closes the descriptor.
    TemporaryFile File(Pdf);
    {
        std::unique_ptr<cairo_surface_t, SurfaceDeleter> Surface(
            cairo_pdf_surface_create_for_stream(WriteAll, &File, 595.28, 841.89));
        Check(cairo_surface_status(Surface.get()), File, Pdf);
        const std::string Title = "DANFE " + Documents.front().Nfe.Key;
        cairo_pdf_surface_set_metadata(Surface.get(), CAIRO_PDF_METADATA_TITLE, Title.c_str());
        cairo_pdf_surface_set_metadata(Surface.get(), CAIRO_PDF_METADATA_CREATOR, "Tarvix");
        std::unique_ptr<cairo_t, CairoDeleter> Cairo(cairo_create(Surface.get()));
        for (const Document& D : Documents) {
            DrawInvoice(Cairo.get(), D.Nfe, D.Cancelled);
            Check(cairo_status(Cairo.get()), File, Pdf);
        }
        Cairo.reset();
        // Finishing writes out the rest of the PDF through WriteAll, so a full disk may show up
        // only here; hence one more Check.
        cairo_surface_finish(Surface.get());
        Check(cairo_surface_status(Surface.get()), File, Pdf);
    }
    File.Commit();
}

// The invoice is read before RenderDanfe starts, so a failure to read it creates no temporary
// file.
void WriteDanfe(const std::filesystem::path& NfeProcFile, const std::filesystem::path& Pdf, bool Cancelled) {
    RenderDanfe({{ReadInvoiceFile(NfeProcFile), Cancelled}}, Pdf);
}

}  // namespace danfe
