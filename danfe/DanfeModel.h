#pragma once

#include <string>
#include <vector>

// What the DANFE shows of one authorised NF-e, as read from its XML: texts in UTF-8, numbers as the
// XML writes them (formatted only when drawn).
namespace danfe {

struct Address {
    std::string Street;  // xLgr
    std::string Number;  // nro
    std::string Complement;
    std::string District;
    std::string City;
    std::string State;
    std::string PostalCode;
    std::string Phone;
};

struct Party {
    std::string Name;
    std::string CNPJ;
    std::string CPF;
    std::string IE;
    std::string IEST;
    std::string IM;
    Address Where;
};

struct Duplicate {
    std::string Number;
    std::string DueDate;
    std::string Value;
};

struct Volume {
    std::string Quantity;
    std::string Kind;  // esp
    std::string Brand;
    std::string Numbering;
    std::string GrossWeight;
    std::string NetWeight;
};

struct Item {
    std::string Code;
    std::string Description;  // xProd and infAdProd
    std::string NCM;
    std::string CST;  // origin + CST, or CSOSN
    std::string CFOP;
    std::string Unit;
    std::string Quantity;
    std::string UnitValue;
    std::string Total;
    std::string Discount;
    std::string IcmsBase;
    std::string IcmsValue;
    std::string IpiValue;
    std::string IcmsRate;
    std::string IpiRate;
};

struct Totals {
    std::string vBC, vICMS, vBCST, vST, vII, vICMSUFRemet, vFCP, vPIS, vProd, vFrete, vSeg, vDesc, vOutro,
        vIPI, vICMSUFDest, vTotTrib, vCOFINS, vNF;
};

struct ServiceTotals {
    bool Present = false;
    std::string vServ, vBC, vISS;
};

struct Transport {
    std::string FreightMode;  // modFrete
    Party Carrier;
    std::string Plate;
    std::string PlateState;
    std::string RNTC;  // ANTT code
    std::vector<Volume> Volumes;
};

struct Invoice {
    std::string Key;  // 44 digits
    std::string Model;
    std::string Series;
    std::string Number;
    std::string Nature;           // natOp
    std::string Issued;           // dhEmi
    std::string Leaving;          // dhSaiEnt
    std::string Direction;        // tpNF
    std::string PrintLayout;      // tpImp
    std::string EmissionType;     // tpEmis
    std::string Environment;      // tpAmb
    std::string ContingencyTime;  // dhCont
    std::string ContingencyReason;
    std::string Protocol;
    std::string ProtocolTime;  // dhRecbto
    Party Emitter;
    Party Recipient;
    std::string InvoiceNumber, InvoiceOriginal, InvoiceDiscount, InvoiceNet;  // cobr/fat
    std::vector<Duplicate> Duplicates;
    Totals Total;
    ServiceTotals Service;
    Transport Carriage;
    std::vector<Item> Items;
    std::string Complementary;    // infCpl
    std::string ForTaxAuthority;  // infAdFisco
};

}  // namespace danfe
