// A labelled drop-down list over the native <select>, so keyboard and screen readers behave as usual.
import type { JSX } from "preact";

export interface SelectOption<T extends string | number> {
  value: T;
  label: string;
}

export interface SelectProps<T extends string | number> {
  id: string;
  label: string;
  value: T;
  options: readonly SelectOption<T>[];
  onChange: (value: T) => void;
  help?: string;
}

export function Select<T extends string | number>({
  id,
  label,
  value,
  options,
  onChange,
  help,
}: SelectProps<T>) {
  const helpId = help ? `${id}-help` : undefined;
  const change = (event: JSX.TargetedEvent<HTMLSelectElement>) => {
    const index = event.currentTarget.selectedIndex;
    if (index >= 0 && index < options.length) onChange(options[index].value);
  };
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {label}
      </label>
      <select id={id} class="select" value={String(value)} onChange={change} aria-describedby={helpId}>
        {options.map((option) => (
          <option key={String(option.value)} value={String(option.value)}>
            {option.label}
          </option>
        ))}
      </select>
      {help && (
        <p id={helpId} class="field-help">
          {help}
        </p>
      )}
    </div>
  );
}
