// The help text: why ear training matters, notes, intervals, chords, accounts, and the mastery rule.
import { useLanguage, type StringKey } from "../../i18n";
import { Card } from "../components";
import "./manual.css";

const sections: ReadonlyArray<{ heading: StringKey; body: StringKey }> = [
  { heading: "whyEarTraining", body: "whyEarTrainingBody" },
  { heading: "understandingNotes", body: "understandingNotesBody" },
  { heading: "intervalsTopic", body: "intervalsBody" },
  { heading: "chordsTopic", body: "chordsBody" },
  { heading: "accountsAndProgressTopic", body: "accountsAndProgressBody" },
  { heading: "masteryRulesTopic", body: "masteryRulesBody" },
];

export function UserManualScreen() {
  const { t } = useLanguage();
  return (
    <div class="manual-column">
      <Card class="manual-card">
        <article class="manual-text">
          <h1 class="manual-title">{t("userManualTitle")}</h1>
          {sections.map(({ heading, body }) => (
            <section key={heading} class="manual-section">
              <h2 class="manual-heading">{t(heading)}</h2>
              <p class="manual-body">{t(body)}</p>
            </section>
          ))}
        </article>
      </Card>
    </div>
  );
}
