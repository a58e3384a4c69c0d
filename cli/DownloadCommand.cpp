/*
 * Downloads the invoices of a list of access keys in two passes. The first checks each key and
 * reports the bad ones; the second opens one Session for the good ones and runs them through a
 * single DownloadWorkflow. Both passes finish a key in the same step, which prints the result,
 * keeps the worst exit status and counts the outcome. Bad keys are therefore reported before good
 * ones, whatever order they were typed in.
 */
#include "cli/DownloadCommand.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "cli/Keys.h"
#include "cli/NetworkHint.h"
#include "frontend/DownloadWorkflow.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"

namespace cli {

namespace {

using frontend::DownloadOutcome;
using frontend::DownloadResult;

struct DownloadOptions {
    std::vector<std::string> Keys;
    std::string KeysFile;
};

// Has no default label, so a compiler that warns about switches can point out an enumerator added
// later. Failed leaves the switch and shares the final return.
const char* OutcomeName(DownloadOutcome Outcome) {
    switch (Outcome) {
        case DownloadOutcome::InvalidKey:
            return "invalid-key";
        case DownloadOutcome::InvalidJustification:
            return "invalid-justification";
        case DownloadOutcome::Delivered:
            return "delivered";
        case DownloadOutcome::Refused:
            return "refused";
        case DownloadOutcome::Failed:
            break;
    }
    return "failed";
}

// A bad key or justification ranks with the failures, at 2, above a refusal, at 1, because
// WorseExit keeps the higher number.
int ExitFor(DownloadOutcome Outcome) {
    switch (Outcome) {
        case DownloadOutcome::Delivered:
            return kExitDelivered;
        case DownloadOutcome::Refused:
            return kExitRefused;
        case DownloadOutcome::InvalidKey:
        case DownloadOutcome::InvalidJustification:
        case DownloadOutcome::Failed:
            break;
    }
    return kExitFailed;
}

// A local clock time (the offset of an answer's date-time is dropped when it is read) as Unix seconds.
long long LocalUnixSeconds(TDateTime Value) {
    std::tm Parts = ToTm(Value);
    return static_cast<long long>(std::mktime(&Parts));
}

// Builds one object whose optional members depend on how far the run got: signature, event and
// download are left out when there is nothing to tell. When the result carries no key, as for one
// that failed the first check, the text as typed is used.
std::string JsonResult(const std::string& Typed, const DownloadResult& Result) {
    JsonObject Object;
    Object.Add("key", Result.Key.empty() ? Typed : ForConsole(Result.Key))
        .Add("outcome", OutcomeName(Result.Outcome))
        .Add("message", ForConsole(Result.Message));
    // Named only when it was written: a refused key has none, whatever was looked for.
    if (Result.Outcome == DownloadOutcome::Delivered)
        Object.Add("file", ForConsole(Result.File));
    if (Result.Signature)
        Object.Add("signature", JsonObject()
                                    .AddFlag("verified", Result.Signature->Verified)
                                    .Add("message", ForConsole(Result.Signature->Message)));
    if (!Result.Answer.empty()) {
        JsonObject Event;
        for (const auto& [Label, Value] : Result.Answer) {
            // The label is cut at its colon and trimmed, so "cStat: " gives the member name cStat.
            // Without a colon, find returns npos and the whole label is kept.
            const std::string Name = ForConsole(TrimView(Label.substr(0, Label.find(':'))));
            // cStat and dhRegEvento come from the result's parsed fields, as a number and an ISO
            // time. A time of 0.0 counts as not set, and the answer's own text is written instead.
            if (Name == "cStat")
                Event.Add(Name, Result.EventStatus);
            else if (Name == "dhRegEvento" && Result.EventRegistered.Value != 0.0)
                Event.AddTime(Name, LocalUnixSeconds(Result.EventRegistered));
            else
                Event.Add(Name, ForConsole(Value));
        }
        Object.Add("event", Event);
    }
    // A status of 0 is read as no answer, so the member is omitted; the same holds for the item
    // inside it.
    if (Result.DownloadStatus != 0) {
        JsonObject Download;
        Download.Add("cStat", Result.DownloadStatus).Add("xMotivo", ForConsole(Result.DownloadReason));
        if (Result.ItemStatus != 0)
            Download.Add(
                "item",
                JsonObject().Add("cStat", Result.ItemStatus).Add("xMotivo", ForConsole(Result.ItemReason)));
        Object.Add("download", Download);
    }
    return Object.Text();
}

void ShowOnConsole(frontend::MessageKind Kind, const AnsiString& Text) {
    const bool Problem = Kind == frontend::MessageKind::KeyProblem || Kind == frontend::MessageKind::Failure;
    PrintLine(Problem ? std::cerr : std::cout, Text);
}

struct Tally {
    int Saved = 0;
    int Refused = 0;
    int Failed = 0;

    // The conditional yields the counter itself and not a copy, so ++ changes the member. Whatever
    // is neither delivered nor refused, invalid keys included, counts as failed.
    void Count(DownloadOutcome Outcome) {
        (Outcome == DownloadOutcome::Delivered ? Saved
         : Outcome == DownloadOutcome::Refused ? Refused
                                               : Failed)++;
    }
    std::string Line() const {
        return "Resumo de " + std::to_string(Saved + Refused + Failed) +
               " chave(s): " + std::to_string(Saved) + " nota(s) salva(s), " + std::to_string(Refused) +
               " não entregue(s) pela autoridade, " + std::to_string(Failed) + " com falha.";
    }
};

int Download(const CommonOptions& Common, const DownloadOptions& Options) {
    const std::vector<std::string> Keys = GatherKeys(Options.Keys, Options.KeysFile);
    if (Keys.empty())
        throw std::runtime_error("Nenhuma chave de acesso informada");
    // Headings and the closing summary are for several keys in text mode; in JSON they would break
    // the output of one object per line.
    const bool Batch = !Common.Json && Keys.size() > 1;
    int Exit = kExitDelivered;
    Tally Counted;
    // Common end of both passes. Statuses 1, 0 and 2 in a row leave Exit at 1, 1 and 2. The flush
    // lets a reader on a pipe see each key as soon as it is done.
    const auto Finish = [&](const std::string& Typed, const DownloadResult& Result) {
        if (Common.Json)
            std::cout << JsonResult(Typed, Result) << '\n';
        else if (Result.Outcome == DownloadOutcome::Delivered)
            PrintLine(std::cout, "Arquivo: " + Result.File);
        std::cout.flush();
        Exit = WorseExit(Exit, ExitFor(Result.Outcome));
        Counted.Count(Result.Outcome);
    };

    // Every key is checked before the certificate's password is asked for: a bad key is told at once,
    // and a run without a good one needs no password.
    std::vector<std::pair<std::string, AnsiString>> Good;
    for (const std::string& Typed : Keys) {
        const AnsiString TypedAnsi = TypedAsAnsi(Typed);
        DownloadResult Result;
        Result.Outcome = DownloadOutcome::InvalidKey;
        Result.Message = KeyProblem(TypedAnsi);
        if (Result.Message.empty()) {
            Good.emplace_back(Typed, TypedAnsi);
            continue;
        }
        if (Batch)
            std::cout << "== " << Typed << std::endl;
        if (!Common.Json)
            ShowOnConsole(frontend::MessageKind::KeyProblem, Result.Message);
        Finish(Typed, Result);
    }

    if (!Good.empty()) {
        Session Current(Common);
        const frontend::WorkingFolders& Folders = Current.StartFolders();
        const AnsiString CNPJ = Current.CompanyCNPJ();

        frontend::WorkflowHooks Hooks;
        // Silent in JSON mode, where the result object carries the message. Only failures pass
        // through Explain.
        Hooks.Show = [&Common](frontend::MessageKind Kind, const AnsiString& Text) {
            if (!Common.Json)
                ShowOnConsole(Kind, Kind == frontend::MessageKind::Failure ? Explain(Text) : Text);
        };
        Hooks.Wait = [](int Milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
        };
        frontend::DownloadWorkflow Workflow(Current.Nfe(), Folders, Hooks);
        for (const auto& [Typed, TypedAnsi] : Good) {
            if (Batch)
                std::cout << "== " << Typed << '\n';
            ForgetTransmission();
            DownloadResult Result = Workflow.Run(TypedAnsi, CNPJ);
            // The hook explains just the text it shows, while the result keeps the plain message,
            // so it is explained here as well for the JSON line.
            if (Result.Outcome == DownloadOutcome::Failed)
                Result.Message = Explain(Result.Message);
            Finish(Typed, Result);
        }
    }
    if (Batch)
        std::cout << Counted.Line() << std::endl;
    return Exit;
}

}  // namespace

void AddDownloadCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    auto Options = std::make_shared<DownloadOptions>();
    CLI::App* Command = App.add_subcommand(
        "download", "Registra a Confirmação da Operação de cada chave e baixa o XML da NF-e para XMLS/");
    Command->add_option("keys", Options->Keys, "Chaves de acesso (44 dígitos)")->type_name("CHAVE");
    Command
        ->add_option("--keys-file", Options->KeysFile,
                     "Arquivo com uma chave por linha (\"-\": a entrada padrão)")
        ->type_name("ARQUIVO");
    // The missing-key error is thrown outside RunGuarded, so it leaves through CLI11's parsing
    // like other usage errors; what Download throws goes through RunGuarded.
    Command->callback([&Common, &Exit, Options] {
        // Nothing to do is a wrong command line; an empty keys file is a failure of its own.
        if (Options->Keys.empty() && Options->KeysFile.empty())
            throw CLI::ValidationError("download",
                                       "nenhuma chave de acesso informada (chaves ou --keys-file ARQUIVO)");
        Exit = RunGuarded(Common, [&] { return Download(Common, *Options); });
    });
}

}  // namespace cli
