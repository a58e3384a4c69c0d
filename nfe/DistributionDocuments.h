#pragma once

#include "platform/Text.h"

class TVornNFe;
class TRetDistDFeInt;

// What a distributed document is, by the layout its docZip names ("procNFe_v4.00.xsd").
enum TDistributedKind { dkUnknown, dkProcNFe, dkProcEventoNFe, dkResNFe, dkResEvento };
TDistributedKind KindOfDocument(const AnsiString& schema);

// Saves every readable document of a distribution answer as the download and event services save
// theirs: procNFe as key + "-nfe.xml" in the download folder, procEventoNFe as the digits of its event Id
// + "-procEventoNFe.xml" in the event folder, and the summaries (resNFe, resEvento) apart, in the folder
// "Resumos" inside the download folder, so that a summary is never taken for the invoice. Only 44-digit
// keys and event Ids name files. A document that cannot be read or named is logged and not saved; each
// saved document gets its FileName. Raises as Gravar does when a file cannot be written.
void SaveDistributedDocuments(TVornNFe& Nfe, TRetDistDFeInt& Answer);

// The download of the keys of the component's download request through the distribution service, one
// consChNFe query per key (for UseCurrentServices). The result stands where the download service puts
// its own: WebServices().NFeDownloadNFe().RetornoDownload() gets the last answer's status and one retNFe
// per key, with cStat 140 and procNFe when the invoice was delivered and saved as key + "-nfe.xml", or
// the text of SummaryInPlaceOfInvoice() when the authority sent only the summary, or the answer's own
// status. False, with the authority's reason in Message, when a query was refused.
bool DownloadThroughDistribution(TVornNFe& Nfe, AnsiString& Message);

// What the item of a key says when the authority delivered the summary in place of the invoice.
AnsiString SummaryInPlaceOfInvoice();
