/*
 * Starts libxml2 and xmlsec1 for the process, parses XML from memory with fixed options and
 * narrows what a signature may refer to. Ensure holds the single Engine, whose constructor runs
 * the start-up steps and whose destructor undoes them in reverse. The other two functions do not
 * call Ensure, so code that goes on to use xmlsec1 has to call it first.
 */
#include "platform/XmlSecEngine.h"

#include <xmlsec/crypto.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmlsec.h>

#include <climits>

#include "platform/Text.h"

namespace xmlsecengine {

namespace {

constexpr char kEngine[] = "openssl";

struct ParserDeleter {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

class Engine {
public:
    // The destructor does not run when a constructor throws, so each failure here shuts down what
    // had already started, latest first. A new step needs its own undo in the branches after it.
    Engine() {
        xmlInitParser();
        xmlIndentTreeOutput = 1;
        if (xmlSecInit() < 0) {
            throw Error("Falha ao inicializar Biblioteca XMLSec.");
        }
        // The check gives 0 for a mismatch and a negative number on error, so just 1 is accepted.
        if (xmlSecCheckVersionExt(1, 2, 20, xmlSecCheckVersionABICompatible) != 1) {
            xmlSecShutdown();
            throw Error(A("Essa version da Biblioteca XMLSec não é compatível com o Vorn."));
        }
        // The OpenSSL engine is linked in, so there is no library to load.
        if (xmlSecCryptoAppInit(nullptr) < 0) {
            xmlSecShutdown();
            throw Error(CryptoFailure());
        }
        if (xmlSecCryptoInit() < 0) {
            xmlSecCryptoAppShutdown();
            xmlSecShutdown();
            throw Error(CryptoFailure());
        }
        Name = kEngine;
    }
    ~Engine() {
        xmlSecCryptoShutdown();
        xmlSecCryptoAppShutdown();
        xmlSecShutdown();
        xmlCleanupParser();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    std::string Name;

private:
    static std::string CryptoFailure() {
        return std::string("Falha ao inicializar a Biblioteca de Criptografia do XMLSec [") + kEngine + "]";
    }
};

}  // namespace

const std::string& Ensure() {
    // Built by the first call, also when threads race for it. If the constructor throws, the next
    // call tries again.
    static const Engine engine;
    return engine.Name;
}

DocPtr ReadSafely(std::string_view xml, const char* encoding, int options, xmlError* error) {
    // The parser takes the size as an int; a larger one would be cut by the cast below.
    if (xml.size() > INT_MAX) {
        return nullptr;
    }
    const std::unique_ptr<xmlParserCtxt, ParserDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        return nullptr;
    }
    DocPtr doc(xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr, encoding,
                                 kSafeParseOptions | options));
    // The error belongs to the context, which is freed on return, so it is copied here, whether or
    // not a document came out.
    if (error) {
        xmlCopyError(&ctxt->lastError, error);
    }
    // A document without a root is freed here, so callers can use the root of a non-null result
    // unchecked.
    return doc && xmlDocGetRootElement(doc.get()) ? std::move(doc) : nullptr;
}

bool RestrictReferences(xmlSecDSigCtx& ctx) {
    ctx.enabledReferenceUris =
        static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument);
    // xmlsec1 allows any transform while this list is empty; the first entry turns it into a list
    // of what is permitted, which shuts out XSLT and XPath. It must be filled before the context
    // signs or verifies.
    for (const xmlSecTransformId transform :
         {xmlSecTransformEnvelopedId, xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId,
          xmlSecTransformExclC14NId, xmlSecTransformExclC14NWithCommentsId, xmlSecTransformSha1Id,
          xmlSecTransformSha256Id, xmlSecTransformSha512Id}) {
        if (xmlSecDSigCtxEnableReferenceTransform(&ctx, transform) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace xmlsecengine
