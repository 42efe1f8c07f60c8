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
  const switchId = "playback-scale-on-error-switch";
  return (
    <Dialog
      id="training-parameters-dialog"
      open={open}
      onClose={onCancel}
      title={t("trainingParameters")}
      closeLabel={t("cancel")}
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
        <div class="switch-field">
          <div class="switch-field-text">
            <label class="field-label" for={switchId}>
              {t("playbackScaleOnError")}
            </label>
            <p id={`${switchId}-help`} class="field-help">
              {t("playbackScaleOnErrorHelp")}
            </p>
          </div>
          <Switch
            id={switchId}
            checked={edited.playbackScaleOnError}
            onChange={(playbackScaleOnError) => onEdit({ playbackScaleOnError })}
            describedBy={`${switchId}-help`}
          />
        </div>
      </div>
    </Dialog>
  );
}
