// Starts mpsim-lsp for the microcode sources, programs and test files that VS Code opens.
const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");

let client;

function activate() {
  const command = vscode.workspace.getConfiguration("mpsim").get("serverPath", "mpsim-lsp");
  client = new LanguageClient(
    "mpsim",
    "mpsim-lsp",
    { command, transport: TransportKind.stdio },
    {
      documentSelector: ["mpsim-microcode", "mpsim-program", "mpsim-tests"].map((language) => ({
        scheme: "file",
        language,
      })),
    },
  );
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
