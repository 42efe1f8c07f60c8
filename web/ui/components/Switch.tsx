// An on/off switch: a button with role "switch", so Space and Enter toggle it.
export interface SwitchProps {
  id: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  labelledBy?: string;
  describedBy?: string;
}

export function Switch({ id, checked, onChange, labelledBy, describedBy }: SwitchProps) {
  return (
    <button
      type="button"
      id={id}
      role="switch"
      class="switch"
      aria-checked={checked}
      aria-labelledby={labelledBy}
      aria-describedby={describedBy}
      onClick={() => onChange(!checked)}
    >
      <span class="switch-thumb" aria-hidden="true" />
    </button>
  );
}
