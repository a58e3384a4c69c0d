/*
 * Appends an XML-DSig Signature element to the invoice's writer, tag by tag in the order of the
 * calls. Nothing is computed here: the digest, signature and certificate must be in their fields
 * before GerarXML runs.
 */
#include "documents/dcxSignature.h"

#include "documents/dcxConsts.h"
#include "documents/dcxGerador.h"

namespace {

AnsiString Algoritmo(const AnsiString& elemento, const char* uri) {
    return elemento + " Algorithm=\"" + uri + "\"/";
}

}  // namespace

bool TSignature::GerarXML() {
    TGerador& gerador = Gerador();
    // Empty values still need both tags, and the self-closing algorithm elements must not deepen the
    // indentation.
    gerador.Opcoes.TagVaziaNoFormatoResumido = false;
    // Names stand between bars, closing tags with their slash. Neither setting is restored, so
    // both also apply to what the shared writer writes later.
    gerador.TagsSemRecuo = "|Reference|SignatureMethod|Transform|/Transforms|/Reference|";

    gerador.EscreverGrupo(AnsiString("Signature xmlns=\"") + DSIG_NAME_SPACE + "\"", "XS01");
    gerador.EscreverGrupo("SignedInfo", "XS02");
    gerador.EscreverGrupo(Algoritmo("CanonicalizationMethod", DSIG_C14N), "XS03");
    gerador.EscreverGrupo(Algoritmo("SignatureMethod", DSIG_RSA_SHA1), "XS05");
    // The prefix is added here, so URI must come without it: 123 gives #NFe123.
    gerador.EscreverGrupo("Reference URI=\"#NFe" + URI + "\"", "XS07");
    gerador.EscreverGrupo("Transforms", "XS10");
    // Transforms apply in the order written: the first leaves this Signature out of the referenced
    // element, the second canonicalizes the rest for the digest.
    gerador.EscreverGrupo(Algoritmo("Transform", DSIG_ENVELOPED_SIGNATURE), "SX12");
    gerador.EscreverGrupo(Algoritmo("Transform", DSIG_C14N), "SX12");
    gerador.EscreverGrupo("/Transforms", "XS10");
    gerador.EscreverGrupo(Algoritmo("DigestMethod", DSIG_SHA1), "XS15");
    gerador.EscreverCampo(fcTexto, "XS17", "DigestValue", 0, 999, 1, DigestValue, "Digest Value", false);
    gerador.EscreverGrupo("/Reference", "XS07");
    gerador.EscreverGrupo("/SignedInfo", "XS02");
    // The signature is made over the canonical SignedInfo, so changing anything written inside
    // that element calls for a new SignatureValue.
    gerador.EscreverCampo(fcTexto, "XS18", "SignatureValue", 0, 999, 1, SignatureValue, "Signature Value",
                          false);
    gerador.EscreverGrupo("KeyInfo", "XS19");
    gerador.EscreverGrupo("X509Data", "XS20");
    gerador.EscreverCampo(fcTexto, "XS21", "X509Certificate", 0, 999, 1, X509Certificate, "X509 Certificate",
                          false);
    gerador.EscreverGrupo("/X509Data", "XS20");
    gerador.EscreverGrupo("/KeyInfo", "XS19");
    gerador.EscreverGrupo("/Signature", "XS01");
    return gerador.ListaDeAlertas.empty();
}
