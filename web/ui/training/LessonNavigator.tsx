// The five levels and their lessons, and the button of the training-parameters dialog. Wide windows
// show the list in a column; narrow ones show a button that opens it in a side sheet.
import { useEffect, useState } from "preact/hooks";
import { CircleCheck, ChevronDown, ChevronRight, Lock, Menu, Settings } from "lucide-preact";
import { Button, Sheet } from "../components";
import { useLanguage } from "../../i18n";
import {
  isLessonUnlocked,
  lessonKey,
  lessonRange,
  lessons,
  levels,
  modeOfLevel,
  playbackParameters,
  type KeyName,
  type NoteNomenclature,
  type OctaveReference,
  type PlaybackParameters,
} from "../../music";
import { TrainingParametersDialog } from "./TrainingParametersDialog";
import { levelHeaderLabel, levelLessonLabel, lessonRowLabel } from "./exerciseView";
import { useWideLayout } from "./useWideLayout";

export interface LessonNavigatorProps {
  selectedLevel: number;
  selectedLesson: number;
  onSelectLesson: (level: number, lesson: number) => void;
  noteNomenclature: NoteNomenclature;
  trainingParameters: PlaybackParameters;
  onChangeTrainingParameters: (values: PlaybackParameters) => void;
  loggedIn: boolean;
  masteredLessons: ReadonlySet<string>;
}

interface LevelListProps {
  idPrefix: string;
  expandedLevels: ReadonlySet<number>;
  onToggleLevel: (level: number) => void;
  onChoose: (level: number, lesson: number) => void;
  selectedLevel: number;
  selectedLesson: number;
  loggedIn: boolean;
  masteredLessons: ReadonlySet<string>;
  noteNomenclature: NoteNomenclature;
  keyName: KeyName;
  octaveReference: OctaveReference;
}

function LevelList(props: LevelListProps) {
  const { idPrefix, expandedLevels, onToggleLevel, onChoose, selectedLevel, selectedLesson } = props;
  const { loggedIn, masteredLessons, noteNomenclature, keyName, octaveReference } = props;
  const { t } = useLanguage();
  return (
    <div class="level-list">
      {levels.map((level) => {
        const expanded = expandedLevels.has(level);
        const rowsId = `${idPrefix}-level-${level}-lessons`;
        const headerClass = level === selectedLevel ? "level-header level-header-selected" : "level-header";
        return (
          <div key={level} class="level-group">
            <button
              type="button"
              class={headerClass}
              aria-expanded={expanded}
              aria-controls={expanded ? rowsId : undefined}
              onClick={() => onToggleLevel(level)}
            >
              {!isLessonUnlocked(level, 1, loggedIn, masteredLessons) && (
                <Lock class="level-lock" size={14} aria-hidden="true" />
              )}
              <span class="level-header-text">{levelHeaderLabel(t, level)}</span>
              {expanded ? (
                <ChevronDown class="level-chevron" size={16} aria-hidden="true" />
              ) : (
                <ChevronRight class="level-chevron" size={16} aria-hidden="true" />
              )}
            </button>
            {expanded && (
              <ul id={rowsId} class="lesson-rows">
                {lessons.map((lesson) => {
                  const locked = !isLessonUnlocked(level, lesson.id, loggedIn, masteredLessons);
                  const selected = level === selectedLevel && lesson.id === selectedLesson;
                  const mastered = loggedIn && masteredLessons.has(lessonKey(level, lesson.id));
                  const classes = [
                    "lesson-row",
                    selected ? "lesson-row-selected" : "",
                    locked ? "lesson-row-locked" : "",
                  ];
                  return (
                    <li key={lesson.id}>
                      <button
                        type="button"
                        class={classes.filter(Boolean).join(" ")}
                        aria-disabled={locked ? "true" : undefined}
                        aria-current={selected ? "true" : undefined}
                        title={locked ? t("lessonLocked") : undefined}
                        onClick={() => {
                          if (!locked) onChoose(level, lesson.id);
                        }}
                      >
                        {locked && <Lock class="lesson-lock" size={12} aria-hidden="true" />}
                        <span class="lesson-row-text">
                          {lessonRowLabel(
                            t,
                            lesson,
                            level,
                            noteNomenclature,
                            keyName,
                            lessonRange(lesson, keyName, modeOfLevel(level), octaveReference),
                          )}
                        </span>
                        {mastered && (
                          <CircleCheck
                            class="lesson-mastered"
                            size={14}
                            role="img"
                            aria-label={t("ratingMastered")}
                          />
                        )}
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        );
      })}
    </div>
  );
}

export function LessonNavigator(props: LessonNavigatorProps) {
  const { selectedLevel, selectedLesson, onSelectLesson, noteNomenclature, trainingParameters } = props;
  const { t } = useLanguage();
  const wide = useWideLayout();
  const [expandedLevels, setExpandedLevels] = useState<ReadonlySet<number>>(() => new Set([selectedLevel]));
  const [dialogOpen, setDialogOpen] = useState(false);
  const [editedParameters, setEditedParameters] = useState<PlaybackParameters>(trainingParameters);
  const [sheetOpen, setSheetOpen] = useState(false);

  // The sheet belongs to the narrow layout only.
  useEffect(() => {
    if (wide) setSheetOpen(false);
  }, [wide]);

  const toggleLevel = (level: number) =>
    setExpandedLevels((current) => {
      const next = new Set(current);
      if (!next.delete(level)) next.add(level);
      return next;
    });

  const openDialog = () => {
    // A fresh copy at every opening, so an earlier cancelled edit never shows again.
    setEditedParameters({ ...trainingParameters });
    setDialogOpen(true);
  };
  const saveDialog = () => {
    props.onChangeTrainingParameters(playbackParameters(editedParameters));
    setDialogOpen(false);
  };

  const sheetTitle = `${t("level")} ${t("lesson")}`;
  const list = (idPrefix: string, onChoose: (level: number, lesson: number) => void) => (
    <LevelList
      idPrefix={idPrefix}
      expandedLevels={expandedLevels}
      onToggleLevel={toggleLevel}
      onChoose={onChoose}
      selectedLevel={selectedLevel}
      selectedLesson={selectedLesson}
      loggedIn={props.loggedIn}
      masteredLessons={props.masteredLessons}
      noteNomenclature={noteNomenclature}
      keyName={trainingParameters.key}
      octaveReference={trainingParameters.octaveReference}
    />
  );

  return (
    <nav class="lesson-navigator" aria-label={sheetTitle}>
      <Button variant="outline" class="parameters-button" onClick={openDialog}>
        <Settings size={16} aria-hidden="true" />
        {t("trainingParameters")}
      </Button>
      {wide ? (
        list("navigator", onSelectLesson)
      ) : (
        <>
          <Button
            variant="primary"
            class="sheet-button"
            aria-haspopup="dialog"
            aria-expanded={sheetOpen}
            onClick={() => setSheetOpen(true)}
          >
            <Menu size={16} aria-hidden="true" />
            {levelLessonLabel(t, selectedLevel, selectedLesson)}
          </Button>
          <Sheet
            id="lesson-sheet"
            open={sheetOpen}
            onClose={() => setSheetOpen(false)}
            title={sheetTitle}
            closeLabel={t("close")}
          >
            {list("sheet", (level, lesson) => {
              onSelectLesson(level, lesson);
              setSheetOpen(false);
            })}
          </Sheet>
        </>
      )}
      <TrainingParametersDialog
        open={dialogOpen}
        editedParameters={editedParameters}
        onEdit={(patch) => setEditedParameters((current) => ({ ...current, ...patch }))}
        onCancel={() => setDialogOpen(false)}
        onSave={saveDialog}
        noteNomenclature={noteNomenclature}
      />
    </nav>
  );
}
