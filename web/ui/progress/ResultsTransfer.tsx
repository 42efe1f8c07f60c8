// The export links and the import button of the progress screen's top row, and the line under the
// row that tells how an import went.
import { Download, Upload } from "lucide-preact";
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { resultsExportPath, type ApiClient } from "../../api";
import { useLanguage } from "../../i18n";
import { Button } from "../components";
import { importFile, type TransferMessage } from "./transfer";

export interface ResultsImport {
  busy: boolean;
  message: TransferMessage | null;
  /** Opens the file picker. */
  choose: () => void;
  input: JSX.Element;
}

/** The import's state and its hidden file input; `onImported` runs after every finished import. */
export function useResultsImport(
  api: Pick<ApiClient, "apiImportResults">,
  onImported: () => void,
): ResultsImport {
  const { t } = useLanguage();
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<TransferMessage | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const onChange = async (event: JSX.TargetedEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    // Cleared so that choosing the same file again is a change too.
    input.value = "";
    if (!file || busy) return;
    setBusy(true);
    setMessage(null);
    const outcome = await importFile(t, file, (document) => api.apiImportResults(document));
    if (!live.current) return;
    setBusy(false);
    setMessage(outcome);
    if (outcome.kind === "done") onImported();
  };

  return {
    busy,
    message,
    choose: () => field.current?.click(),
    input: (
      <input
        ref={field}
        id="progress-import-file"
        type="file"
        accept="application/json,.json"
        class="visually-hidden"
        tabIndex={-1}
        aria-hidden="true"
        onChange={onChange}
      />
    ),
  };
}

/** An empty `download` keeps the file name the server gives; a value would replace it. */
export function ExportLinks() {
  const { t } = useLanguage();
  return (
    <>
      <a class="btn btn-outline" href={resultsExportPath("json")} download="">
        <Download size={16} aria-hidden="true" />
        {t("exportJson")}
      </a>
      <a class="btn btn-outline" href={resultsExportPath("csv")} download="">
        <Download size={16} aria-hidden="true" />
        {t("exportCsv")}
      </a>
    </>
  );
}

export function ImportButton({ state }: { state: ResultsImport }) {
  const { t } = useLanguage();
  return (
    <>
      <Button variant="outline" onClick={state.choose} disabled={state.busy}>
        <Upload size={16} aria-hidden="true" />
        {state.busy ? t("importing") : t("importResults")}
      </Button>
      {state.input}
    </>
  );
}

/** Always present, so that a screen reader announces what arrives in it. */
export function TransferStatus({ state }: { state: ResultsImport }) {
  const { t } = useLanguage();
  const { busy, message } = state;
  return (
    <div class="progress-transfer-status" aria-live="polite">
      {busy && (
        <div class="import-progress" role="progressbar" aria-label={t("importing")}>
          <span class="import-progress-bar" />
        </div>
      )}
      {message?.kind === "error" && <p class="transfer-message text-destructive">{message.text}</p>}
      {message?.kind === "done" &&
        message.lines.map((line) => (
          <p class="transfer-message" key={line}>
            {line}
          </p>
        ))}
    </div>
  );
}
