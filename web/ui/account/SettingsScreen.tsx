// The logged-in user's account settings, read from the server when the screen opens and saved back.
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { defaultDailyGoal, type UserSettings } from "../../api";
import { useLanguage, type StringKey } from "../../i18n";
import type { NoteNomenclature } from "../../music";
import { Button, Card, Select, type SelectOption } from "../components";
import { useSettings } from "../shell/SettingsProvider";
import { defaultLevelOptions, failureMessage, numberFieldValue } from "./formFields";
import "./account.css";

/** Shown when the settings cannot be read. */
const initialSettings: UserSettings = {
  defaultLevel: 1,
  iterationsPerLevel: 10,
  responseTimeSeconds: 10,
  noteNomenclature: "latin",
  dailyGoal: defaultDailyGoal,
};

const nomenclatures: ReadonlyArray<{ value: NoteNomenclature; label: StringKey }> = [
  { value: "latin", label: "nomenclatureLatin" },
  { value: "latinMono", label: "nomenclatureLatinMono" },
  { value: "anglo", label: "nomenclatureAnglo" },
];

/** The outcome of the last save; a success is drawn in the current language. */
type SaveMessage = null | { saved: true } | { saved: false; text: string };

interface NumberFieldProps {
  id: string;
  label: string;
  help: string;
  min: number;
  max: number;
  value: number;
  onChange: (value: number) => void;
}

function NumberField({ id, label, help, min, max, value, onChange }: NumberFieldProps) {
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {label}
      </label>
      <input
        id={id}
        name={id}
        class="input"
        type="number"
        inputMode="numeric"
        min={min}
        max={max}
        step={1}
        required
        value={String(value)}
        aria-describedby={`${id}-help`}
        onInput={(e) => onChange(numberFieldValue(e.currentTarget.value))}
      />
      <p id={`${id}-help`} class="field-help">
        {help}
      </p>
    </div>
  );
}

export function SettingsScreen() {
  const { t } = useLanguage();
  const { reload, save: saveSettings } = useSettings();
  const [settings, setSettings] = useState<UserSettings>(initialSettings);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<SaveMessage>(null);
  const outstanding = useRef(false);

  useEffect(() => {
    reload().then(
      (read) => {
        const { defaultLevel, iterationsPerLevel, responseTimeSeconds, noteNomenclature } = read;
        const dailyGoal = read.dailyGoal ?? defaultDailyGoal;
        setSettings({ defaultLevel, iterationsPerLevel, responseTimeSeconds, noteNomenclature, dailyGoal });
        setLoading(false);
      },
      // Unreadable settings: the form shows the initial values and says nothing.
      () => setLoading(false),
    );
  }, [reload]);

  const change = (patch: Partial<UserSettings>) => setSettings((s) => ({ ...s, ...patch }));

  const save = async (event: JSX.TargetedSubmitEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (outstanding.current) return;
    outstanding.current = true;
    setSaving(true);
    setMessage(null);
    try {
      await saveSettings(settings);
      setMessage({ saved: true });
    } catch (failure) {
      setMessage({ saved: false, text: failureMessage(failure) ?? "Failed to save settings" });
    } finally {
      outstanding.current = false;
      setSaving(false);
    }
  };

  if (loading) {
    return (
      <div class="account-column">
        <p class="account-loading muted">{t("loadingSettings")}</p>
      </div>
    );
  }

  const nomenclatureOptions: SelectOption<NoteNomenclature>[] = nomenclatures.map((n) => ({
    value: n.value,
    label: t(n.label),
  }));
  const messageText = message ? (message.saved ? t("settingsSaved") : message.text) : "";

  return (
    <div class="account-column">
      <Card class="card-body account-card">
        <h1 class="account-title">{t("settings")}</h1>
        <form class="account-form" onSubmit={save}>
          <Select
            id="defaultLevel"
            label={t("defaultLevel")}
            value={settings.defaultLevel}
            options={defaultLevelOptions(t)}
            onChange={(defaultLevel) => change({ defaultLevel })}
          />
          <NumberField
            id="iterations"
            label={t("iterationsPerLevel")}
            help={t("iterationsHelp")}
            min={1}
            max={100}
            value={settings.iterationsPerLevel}
            onChange={(iterationsPerLevel) => change({ iterationsPerLevel })}
          />
          <NumberField
            id="responseTime"
            label={t("responseTime")}
            help={t("responseTimeHelp")}
            min={3}
            max={120}
            value={settings.responseTimeSeconds}
            onChange={(responseTimeSeconds) => change({ responseTimeSeconds })}
          />
          <NumberField
            id="dailyGoal"
            label={t("dailyGoal")}
            help={t("dailyGoalHelp")}
            min={0}
            max={500}
            value={settings.dailyGoal ?? defaultDailyGoal}
            onChange={(dailyGoal) => change({ dailyGoal })}
          />
          <Select
            id="noteNomenclature"
            label={t("noteNomenclature")}
            value={settings.noteNomenclature}
            options={nomenclatureOptions}
            onChange={(noteNomenclature) => change({ noteNomenclature })}
          />
          <div class="form-message-region" role="status" aria-live="polite">
            {messageText && <p class="form-message settings-message">{messageText}</p>}
          </div>
          <Button type="submit" class="account-submit" disabled={saving}>
            {saving ? t("saving") : t("saveSettings")}
          </Button>
        </form>
      </Card>
    </div>
  );
}
