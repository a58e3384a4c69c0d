// The DANFE's reader of a saved nfeProc, and the formats of what it read, on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "danfe/DanfeFormat.h"
#include "danfe/DanfeReader.h"
#include "fuzz/FuzzSupport.h"

// Gives arbitrary bytes to the invoice reader and passes what it read to the formatters. A
// DanfeError is the expected refusal of a bad text and ends the input quietly; any other exception
// escapes and counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const danfe::Invoice nfe = danfe::ReadInvoice(text);
        fuzz::Exigir(nfe.Key.size() == 44, "a key read is not 44 digits");
        // Adding up the sizes puts each result to use; only the sum must be above zero, so a
        // single formatter may return an empty text.
        std::size_t shown = danfe::Money(nfe.Total.vNF).size() + danfe::Date(nfe.Issued).size() +
                            danfe::Time(nfe.Leaving).size() + danfe::Cnpj(nfe.Emitter.CNPJ).size() +
                            danfe::Cep(nfe.Emitter.Where.PostalCode).size() +
                            danfe::Phone(nfe.Emitter.Where.Phone).size() +
                            danfe::InvoiceNumber(nfe.Number).size() + danfe::KeyGroups(nfe.Key).size();
        for (const danfe::Item& item : nfe.Items)
            shown += danfe::Quantity(item.Quantity).size() + danfe::Quantity(item.UnitValue).size() +
                     danfe::Money(item.Total).size();
        fuzz::Exigir(shown > 0, "nothing formatted");
    } catch (const danfe::DanfeError&) {
    }
    return 0;
}
