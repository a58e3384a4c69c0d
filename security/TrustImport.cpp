/*
 * Merges certificate authorities from a file into a PEM bundle of trusted ones. ImportFile reads
 * the source and the present bundle, takes the self-signed ICP-Brasil certificates as roots, keeps
 * the authorities that chain to them and rewrites the bundle as a whole. Input may be PEM, DER,
 * PKCS#7 or a zip of these, told apart by content and not by file name. The parsed certificates
 * are owned by the vectors that reading returns; the raw pointers used while selecting only borrow
 * from them. ListBundle reads a bundle back through the same parser.
 */
#include "security/TrustImport.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>

namespace trustimport {

namespace {

namespace fs = std::filesystem;

// Takes the freeing function as a template argument, so the smart pointers below store nothing
// besides the pointer. For ZipPtr it is zip_discard, which closes the archive without writing
// anything.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using ZipPtr = std::unique_ptr<zip_t, Deleter<zip_discard>>;
using ZipFilePtr = std::unique_ptr<zip_file_t, Deleter<zip_fclose>>;
// Frees the stack only; its certificates are borrowed from the vectors of ImportFile.
struct StackFree {
    void operator()(STACK_OF(X509) * Stack) const { sk_X509_free(Stack); }
};

// A chain file is a few hundred kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{64} << 20;

std::string ReadFile(const fs::path& File) {
    std::error_code Error;
    const auto Size = fs::file_size(File, Error);
    std::ifstream In(File, std::ios::binary);
    if (Error || !In) {
        // Error has to be qualified, since the local error_code of the same name hides the
        // exception type.
        throw trustimport::Error("Não foi possível ler o arquivo " + File.string());
    }
    // Checked before any content is read, so an oversized file never gets into memory. The limit
    // is 64 << 20, or 67,108,864 bytes.
    if (Size > kMaxFileSize) {
        throw trustimport::Error("Arquivo grande demais para uma cadeia de certificados: " + File.string());
    }
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void AddPkcs7(PKCS7* Bundle, std::vector<X509Ptr>& Out) {
    // The callers pass on the result of a parse without testing it, so null means there is nothing
    // to add.
    if (!Bundle || !PKCS7_type_is_signed(Bundle) || !Bundle->d.sign) {
        return;
    }
    STACK_OF(X509)* Certificates = Bundle->d.sign->cert;
    for (int i = 0; Certificates && i < sk_X509_num(Certificates); ++i) {
        X509* Certificate = sk_X509_value(Certificates, i);
        // The certificate belongs to Bundle, which the caller frees soon after. The extra
        // reference lets the one in Out outlive it.
        if (X509_up_ref(Certificate) == 1) {
            Out.emplace_back(Certificate);
        }
    }
}

// PEM certificates and PKCS#7 bundles, or one DER certificate or PKCS#7 bundle.
void ParseCertificates(const std::string& Bytes, std::vector<X509Ptr>& Out) {
    // Nothing readable is not an error here: Out just stays as it was. ImportFile notices when no
    // root came out.
    if (Bytes.find("-----BEGIN ") != std::string::npos) {
        // Each BEGIN line is tried on its own, so blocks of other kinds, such as keys, are stepped
        // over and a damaged block does not stop the ones after it.
        for (std::size_t p = Bytes.find("-----BEGIN "); p != std::string::npos;
             p = Bytes.find("-----BEGIN ", p + 1)) {
            const BioPtr In(BIO_new_mem_buf(Bytes.data() + p, static_cast<int>(Bytes.size() - p)));
            if (!In) {
                throw std::bad_alloc();
            }
            // The closing hyphen is part of the comparison: "CERTIFICATE-" does not match
            // "CERTIFICATE REQUEST".
            if (Bytes.compare(p, 17, "-----BEGIN PKCS7-") == 0) {
                const Pkcs7Ptr Bundle(PEM_read_bio_PKCS7(In.get(), nullptr, nullptr, nullptr));
                AddPkcs7(Bundle.get(), Out);
            } else if (Bytes.compare(p, 23, "-----BEGIN CERTIFICATE-") == 0 ||
                       Bytes.compare(p, 28, "-----BEGIN X509 CERTIFICATE-") == 0 ||
                       Bytes.compare(p, 31, "-----BEGIN TRUSTED CERTIFICATE-") == 0) {
                if (X509* Certificate = PEM_read_bio_X509(In.get(), nullptr, nullptr, nullptr)) {
                    Out.emplace_back(Certificate);
                }
            }
        }
    } else {
        const auto* Data = reinterpret_cast<const unsigned char*>(Bytes.data());
        const auto* Start = Data;
        if (X509* Certificate = d2i_X509(nullptr, &Start, static_cast<long>(Bytes.size()))) {
            Out.emplace_back(Certificate);
        } else {
            // The second attempt must start at the first byte again, whatever the first one did to
            // the pointer.
            Start = Data;
            const Pkcs7Ptr Bundle(d2i_PKCS7(nullptr, &Start, static_cast<long>(Bytes.size())));
            AddPkcs7(Bundle.get(), Out);
        }
    }
    // Failed attempts are normal here and leave entries in OpenSSL's error queue, which a later
    // call could report as its own.
    ERR_clear_error();
}

void ParseZip(const std::string& Bytes, const fs::path& Source, std::vector<X509Ptr>& Out) {
    zip_error_t Error;
    zip_error_init(&Error);
    // The 0 tells libzip not to free the buffer. It reads straight from Bytes, which must outlive
    // Archive.
    zip_source_t* Buffer = zip_source_buffer_create(Bytes.data(), Bytes.size(), 0, &Error);
    if (!Buffer) {
        zip_error_fini(&Error);
        throw std::bad_alloc();
    }
    const ZipPtr Archive(zip_open_from_source(Buffer, ZIP_RDONLY, &Error));
    if (!Archive) {
        // The archive takes over the source only when opening succeeds; after a failure it must be
        // freed here.
        zip_source_free(Buffer);
        // Copied first, because the text belongs to Error and goes away with zip_error_fini.
        const std::string Reason = zip_error_strerror(&Error);
        zip_error_fini(&Error);
        throw trustimport::Error("Arquivo zip ilegível " + Source.string() + ": " + Reason);
    }
    zip_error_fini(&Error);
    const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
    for (zip_int64_t i = 0; i < Count; ++i) {
        zip_stat_t Stat;
        zip_stat_init(&Stat);
        // Entries with no known size or above the limit are skipped, while one that cannot be
        // opened or read in full ends the import with an exception.
        if (zip_stat_index(Archive.get(), static_cast<zip_uint64_t>(i), 0, &Stat) != 0 ||
            !(Stat.valid & ZIP_STAT_SIZE) || Stat.size > kMaxFileSize) {
            continue;
        }
        const ZipFilePtr Entry(zip_fopen_index(Archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!Entry) {
            throw trustimport::Error("Arquivo zip ilegível " + Source.string() + ": " +
                                     zip_strerror(Archive.get()));
        }
        std::string Content(static_cast<std::size_t>(Stat.size), '\0');
        if (zip_fread(Entry.get(), Content.data(), Content.size()) !=
            static_cast<zip_int64_t>(Content.size())) {
            throw trustimport::Error("Arquivo zip ilegível " + Source.string() + ": " +
                                     zip_file_strerror(Entry.get()));
        }
        // Entries go straight to the certificate parser, so a zip inside the zip is not opened.
        ParseCertificates(Content, Out);
    }
}

std::vector<X509Ptr> ReadCertificates(const fs::path& Source) {
    const std::string Bytes = ReadFile(Source);
    std::vector<X509Ptr> Certificates;
    // These four bytes begin a zip with at least one entry.
    if (Bytes.starts_with("PK\x03\x04")) {
        ParseZip(Bytes, Source, Certificates);
    } else {
        ParseCertificates(Bytes, Certificates);
    }
    return Certificates;
}

std::string NameText(const X509_NAME* Name) {
    const BioPtr Out(BIO_new(BIO_s_mem()));
    if (!Out || X509_NAME_print_ex(Out.get(), Name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        return {};
    }
    char* Data = nullptr;
    const long Size = BIO_get_mem_data(Out.get(), &Data);
    return std::string(Data, static_cast<std::size_t>(Size));
}

std::string Organization(X509* Certificate) {
    const X509_NAME* Name = X509_get_subject_name(Certificate);
    // Searching from -1 finds the first organization entry of the subject. A subject without one
    // gives an empty string.
    const int Index = X509_NAME_get_index_by_NID(Name, NID_organizationName, -1);
    const X509_NAME_ENTRY* Entry = Index < 0 ? nullptr : X509_NAME_get_entry(Name, Index);
    unsigned char* Text = nullptr;
    const int Size = Entry ? ASN1_STRING_to_UTF8(&Text, X509_NAME_ENTRY_get_data(Entry)) : -1;
    const std::string Result = Size > 0 ? std::string(reinterpret_cast<char*>(Text), Size) : std::string();
    // ASN1_STRING_to_UTF8 allocates Text, which has to be released with OpenSSL's own function;
    // null is accepted.
    OPENSSL_free(Text);
    return Result;
}

bool SelfSigned(X509* Certificate) {
    // Matching issuer and subject names are not enough: the signature must also verify with the
    // certificate's own key.
    return X509_check_issued(Certificate, Certificate) == X509_V_OK &&
           X509_verify(Certificate, X509_get0_pubkey(Certificate)) == 1;
}

bool IcpRoot(X509* Certificate) {
    // X509_check_ca answers 0 for a certificate that is no authority and positive values for the
    // various ways of being one.
    return X509_check_ca(Certificate) >= 1 && SelfSigned(Certificate) &&
           IsIcpBrasilRoot(Organization(Certificate));
}

std::string Fingerprint(X509* Certificate) {
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Size = 0;
    if (X509_digest(Certificate, EVP_sha256(), Digest, &Size) != 1) {
        throw std::bad_alloc();
    }
    static const char Hex[] = "0123456789ABCDEF";
    std::string Text;
    for (unsigned int i = 0; i < Size; ++i) {
        if (i) {
            Text += ':';
        }
        // High half of the byte first: 0xAF gives 'A' (10) and then 'F' (15). The 32 bytes of
        // SHA-256 become 64 digits and 31 colons.
        Text += Hex[Digest[i] >> 4];
        Text += Hex[Digest[i] & 15];
    }
    return Text;
}

Authority Describe(X509* Certificate) {
    Authority Result;
    Result.Subject = NameText(X509_get_subject_name(Certificate));
    Result.Sha256 = Fingerprint(Certificate);
    Result.Root = SelfSigned(Certificate);
    std::tm Parts{};
    // NotAfter stays empty when the date cannot be converted.
    if (ASN1_TIME_to_tm(X509_get0_notAfter(Certificate), &Parts) == 1) {
        char Text[16];
        std::strftime(Text, sizeof Text, "%d/%m/%Y", &Parts);
        Result.NotAfter = Text;
    }
    return Result;
}

// Chains to one of the roots through the other certificates; dates are not judged here but where
// the certificate is used.
bool ChainsTo(X509* Certificate, const std::vector<X509*>& Roots, const std::vector<X509*>& Others) {
    // Only Roots go into the store and give trust. Others may include the certificate itself, the
    // roots and unrelated ones, since OpenSSL picks from them just what it needs to build the
    // chain.
    const StorePtr Store(X509_STORE_new());
    const std::unique_ptr<STACK_OF(X509), StackFree> Untrusted(sk_X509_new_null());
    const StoreCtxPtr Ctx(X509_STORE_CTX_new());
    if (!Store || !Untrusted || !Ctx) {
        throw std::bad_alloc();
    }
    for (X509* Root : Roots) {
        X509_STORE_add_cert(Store.get(), Root);
    }
    for (X509* Other : Others) {
        sk_X509_push(Untrusted.get(), Other);
    }
    if (X509_STORE_CTX_init(Ctx.get(), Store.get(), Certificate, Untrusted.get()) != 1) {
        throw std::bad_alloc();
    }
    // Expired authorities still pass, so the bundle can keep them.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(Ctx.get()), X509_V_FLAG_NO_CHECK_TIME);
    const bool Chains = X509_verify_cert(Ctx.get()) == 1;
    ERR_clear_error();
    return Chains;
}

void WriteBundle(const fs::path& Bundle, const std::vector<X509*>& Certificates) {
    const BioPtr Out(BIO_new(BIO_s_mem()));
    if (!Out) {
        throw std::bad_alloc();
    }
    for (X509* Certificate : Certificates) {
        // A line with the subject before each block makes the bundle readable to people; PEM
        // readers skip text outside the BEGIN and END lines.
        const std::string Comment = "# " + NameText(X509_get_subject_name(Certificate)) + "\n";
        if (BIO_write(Out.get(), Comment.data(), static_cast<int>(Comment.size())) <= 0 ||
            PEM_write_bio_X509(Out.get(), Certificate) != 1) {
            throw std::bad_alloc();
        }
    }
    char* Data = nullptr;
    const long Size = BIO_get_mem_data(Out.get(), &Data);

    std::error_code Error;
    // A failure here is not reported on its own; without the directory, mkstemp fails and raises
    // the error.
    fs::create_directories(Bundle.parent_path(), Error);
    // Complete or absent: written aside, then renamed over the old bundle.
    std::string Temporary = (Bundle.parent_path() / (Bundle.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the chosen name over the X's in Temporary. The file lies in the bundle's own
    // directory because rename cannot move across file systems.
    const int File = ::mkstemp(Temporary.data());
    if (File < 0) {
        throw trustimport::Error("Não foi possível gravar " + Bundle.string());
    }
    // A short write counts as failure. fsync comes before the rename so that a crash cannot leave
    // the bundle's name on content that never reached the disk.
    bool Written = ::write(File, Data, static_cast<std::size_t>(Size)) == Size && ::fsync(File) == 0;
    // close stands on the left so that it runs even when writing failed.
    Written = ::close(File) == 0 && Written;
    if (!Written || std::rename(Temporary.c_str(), Bundle.c_str()) != 0) {
        ::unlink(Temporary.c_str());
        throw trustimport::Error("Não foi possível gravar " + Bundle.string());
    }
}

}  // namespace

bool IsIcpBrasilRoot(const std::string& SubjectOrganization) {
    return SubjectOrganization == "ICP-Brasil";
}

// Throws without touching the bundle when Source holds no root of its own, even if the bundle
// already has some. Given and Existing own the certificates and must live to the end, as Roots,
// All and Keep point into them.
Imported ImportFile(const fs::path& Source, const fs::path& Bundle) {
    std::vector<X509Ptr> Given = ReadCertificates(Source);
    std::error_code Ignored;
    std::vector<X509Ptr> Existing =
        fs::exists(Bundle, Ignored) ? ReadCertificates(Bundle) : std::vector<X509Ptr>();

    Imported Result;
    std::vector<X509*> Roots;
    std::vector<X509*> All;
    for (const auto& Certificate : Given) {
        All.push_back(Certificate.get());
        if (IcpRoot(Certificate.get())) {
            Roots.push_back(Certificate.get());
            Result.RootsFound.push_back(Describe(Certificate.get()));
        }
    }
    if (Roots.empty()) {
        throw trustimport::Error("Nenhuma raiz da ICP-Brasil (autoassinada, O=ICP-Brasil) em " +
                                 Source.string() + ": nada foi importado");
    }
    // Earlier roots count as well, so new intermediates can chain to a root imported before. They
    // are not listed in RootsFound, which covers Source only.
    for (const auto& Certificate : Existing) {
        All.push_back(Certificate.get());
        if (IcpRoot(Certificate.get())) {
            Roots.push_back(Certificate.get());
        }
    }

    std::vector<X509*> Keep;
    std::set<std::string> Seen;
    const auto Add = [&](X509* Certificate) {
        // insert reports false in second for a fingerprint seen before, so each certificate is
        // written once, however many files hold it.
        if (Seen.insert(Fingerprint(Certificate)).second) {
            Keep.push_back(Certificate);
        }
    };
    // The order of these loops is the order in the bundle: roots first, then what it already held,
    // then the new authorities.
    for (X509* Root : Roots) {
        Add(Root);
    }
    // Certificates already in the bundle are kept without being tested again, so an import adds
    // but never removes.
    for (const auto& Certificate : Existing) {
        Add(Certificate.get());
    }
    for (const auto& Certificate : Given) {
        X509* Candidate = Certificate.get();
        if (IcpRoot(Candidate)) {
            continue;
        }
        // For a source with a root, two intermediates below it and a holder's certificate, the
        // intermediates are kept and the holder's, being no authority, adds 1 to Ignored. A
        // repeated intermediate passes this test and is dropped by Add without being counted.
        if (X509_check_ca(Candidate) >= 1 && ChainsTo(Candidate, Roots, All)) {
            Add(Candidate);
        } else {
            ++Result.Ignored;
        }
    }
    // Written before the result is filled in: if writing throws, the caller gets no Imported that
    // claims success.
    WriteBundle(Bundle, Keep);
    for (X509* Certificate : Keep) {
        Result.Kept.push_back(Describe(Certificate));
    }
    return Result;
}

std::vector<Authority> ListBundle(const fs::path& Bundle) {
    std::error_code Ignored;
    std::vector<Authority> Result;
    // A bundle that does not exist gives an empty list, while one that exists but cannot be read
    // throws.
    if (!fs::exists(Bundle, Ignored)) {
        return Result;
    }
    for (const auto& Certificate : ReadCertificates(Bundle)) {
        Result.push_back(Describe(Certificate.get()));
    }
    return Result;
}

}  // namespace trustimport
