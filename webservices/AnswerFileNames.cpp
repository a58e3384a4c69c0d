/*
 * Checks access keys and event Ids by exact length and digits, and builds the file name of an
 * invoice.
 */
#include "webservices/AnswerFileNames.h"

#include "documents/VornUtil.h"

bool ChaveDeArquivo(const AnsiString& chNFe) {
    return chNFe.size() == 44 && TextoNumerico(chNFe);
}

bool IdDeEventoDeArquivo(const AnsiString& Id) {
    return Id.size() == 54 && Id.compare(0, 2, "ID") == 0 && TextoNumerico(Id.substr(2));
}

AnsiString InvoiceFileName(const AnsiString& chNFe) {
    return chNFe + "-nfe.xml";
}
