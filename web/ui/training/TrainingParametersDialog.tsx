// The playback choices in a modal dialog. It edits the copy its owner made when opening it; only
// "Save and Exit" hands the copy on, every other way out drops it.
import { Button, Dialog, Select, Switch } from "../components";
import { useLanguage } from "../../i18n";
import type { NoteNomenclature, PlaybackParameters } from "../../music";
import {
  chordVolumeChoices,
  instrumentChoices,
  keyChoices,
  octaveReferenceChoices,
  referenceSoundChoices,
  keyChangeChoices,
  showsChordVolume,
} from "./parameterChoices";

export interface TrainingParametersDialogProps {
  open: boolean;
  editedParameters: PlaybackParameters;
  onEdit: (patch: Partial<PlaybackParameters>) => void;
  onCancel: () => void;
  onSave: () => void;
  noteNomenclature: NoteNomenclature;
}

export function TrainingParametersDialog({
  open,
  editedParameters: edited,
  onEdit,
  onCancel,
  onSave,
  noteNomenclature,
}: TrainingParametersDialogProps) {
  const { t } = useLanguage();
  return (
    <Dialog
      id="training-parameters-dialog"
      open={open}
      onClose={onCancel}
      title={t("trainingParameters")}
      closeLabel={t("close")}
      footer={
        <>
          <Button variant="outline" onClick={onCancel}>
            {t("cancel")}
          </Button>
          <Button variant="primary" onClick={onSave}>
            {t("saveAndExit")}
          </Button>
        </>
      }
    >
      <div class="parameter-fields">
        <Select
          id="key-select"
          label={t("keySelection")}
          value={edited.key}
          options={keyChoices(noteNomenclature)}
          onChange={(key) => onEdit({ key })}
        />
        <Select
          id="key-change-select"
          label={t("keyChange")}
          value={edited.keyChange}
          options={keyChangeChoices(t)}
          onChange={(keyChange) => onEdit({ keyChange })}
        />
        <Select
          id="instrument-select"
          label={t("soundInstrument")}
          value={edited.instrument}
          options={instrumentChoices(t)}
          onChange={(instrument) => onEdit({ instrument })}
        />
        <Select
          id="reference-sound-select"
          label={t("referenceSound")}
          value={edited.referenceSound}
          options={referenceSoundChoices(t)}
          onChange={(referenceSound) => onEdit({ referenceSound })}
        />
        {showsChordVolume(edited) && (
          <Select
            id="chord-volume-select"
            label={t("chordVolume")}
            value={edited.chordVolume}
            options={chordVolumeChoices()}
            onChange={(chordVolume) => onEdit({ chordVolume })}
            help={t("chordVolumeHelp")}
          />
        )}
        <Select
          id="octave-reference-select"
          label={t("octaveReference")}
          value={edited.octaveReference}
          options={octaveReferenceChoices()}
          onChange={(octaveReference) => onEdit({ octaveReference })}
          help={t("octaveReferenceHelp")}
        />
        <SwitchField
          id="playback-scale-on-error-switch"
          label={t("playbackScaleOnError")}
          help={t("playbackScaleOnErrorHelp")}
          checked={edited.playbackScaleOnError}
          onChange={(playbackScaleOnError) => onEdit({ playbackScaleOnError })}
        />
        <SwitchField
          id="resolve-to-do-switch"
          label={t("resolveToDo")}
          help={t("resolveToDoHelp")}
          checked={edited.resolveToDo}
          onChange={(resolveToDo) => onEdit({ resolveToDo })}
        />
        <SwitchField
          id="focus-weak-notes-switch"
          label={t("focusWeakNotes")}
          help={t("focusWeakNotesHelp")}
          checked={edited.focusWeakNotes}
          onChange={(focusWeakNotes) => onEdit({ focusWeakNotes })}
        />
        <SwitchField
          id="answer-by-singing-switch"
          label={t("answerBySinging")}
          help={t("answerBySingingHelp")}
          checked={edited.answerBySinging}
          onChange={(answerBySinging) => onEdit({ answerBySinging })}
        />
      </div>
    </Dialog>
  );
}

/** An on/off choice with its label and help text to the left of the switch. */
function SwitchField(props: {
  id: string;
  label: string;
  help: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  const { id, label, help, checked, onChange } = props;
  return (
    <div class="switch-field">
      <div class="switch-field-text">
        <label class="field-label" for={id}>
          {label}
        </label>
        <p id={`${id}-help`} class="field-help">
          {help}
        </p>
      </div>
      <Switch id={id} checked={checked} onChange={onChange} describedBy={`${id}-help`} />
    </div>
  );
}
