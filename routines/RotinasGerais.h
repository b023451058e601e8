#pragma once
// General routines held by the main window, the screens and the data module
// (each keeps its own instance, RotGer): writing a file received in the server's
// file form, opening a document, CPF and e-mail checks, the shared-folder path and
// the connectivity test.
#include <QJsonArray>
#include <QString>
#include <functional>
#include <optional>

class TRotinasGerais {
public:
    TRotinasGerais() = default;
    ~TRotinasGerais() = default;

    // Writes the file carried by a three-element file form ([byte list text, byte count,
    // file name]) into pDir (which must end with a separator). Raises zel::Error on any
    // malformed form or unsafe name, before anything is written; the file appears whole
    // or not at all. With expectedName given, a form naming any other file raises
    // zel::UnexpectedFileName and writes nothing.
    void pJSONParaArquivo(const QJsonArray &pArquivoJSON, const QString &pDir,
                          const QString &expectedName = QString());
    // Asks the system to open a PDF; when it cannot, the program's own viewer shows it
    // (and when that cannot either, a message names the file). TypeForm is the show
    // state (unused here).
    void OpenPDF(const QString &aFile, int TypeForm);
    // The shared music folder with its last five characters removed.
    QString GetSDCardPath();
    bool ValidaEmail(const QString &aStr);
    bool ValidaCPF(const QString &pCPF);
    // True when the server answers the connection test; also sets the main window's
    // connected flag through the hook below. Never raises.
    bool TestaConexao();
    // As TestaConexao, but answers nothing at once (and records nothing) when a request
    // is in flight on the connection, instead of waiting for it.
    std::optional<bool> TryTestaConexao();

    QString vHost() const { return FvHost; }
    void SetvHost(const QString &Value) { FvHost = Value; }

    // Where TestaConexao records its result (the main window's vConectado).
    static void setConectadoHook(std::function<void(bool)> hook);

private:
    QString FvHost;
};
