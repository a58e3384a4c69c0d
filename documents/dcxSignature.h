#pragma once

#include "platform/Text.h"

class TGerador;

// The XML-DSig block of an invoice, written with the invoice's own writer.
class TSignature {
public:
    explicit TSignature(TGerador& gerador) : Gerador_(gerador) {}

    TGerador& Gerador() { return Gerador_; }
    AnsiString URI;  // the invoice's Id digits; the reference is "#NFe" + URI
    AnsiString DigestValue;
    AnsiString SignatureValue;
    AnsiString X509Certificate;

    // Appends the Signature element to the writer's XML; true when the writer holds no alert.
    bool GerarXML();

private:
    TGerador& Gerador_;
};
