// A modal dialog with a title, a close button in its corner and a footer.
import type { ComponentChildren } from "preact";
import { X } from "lucide-preact";
import { useModalDialog } from "./modal";

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  closeLabel: string;
  footer?: ComponentChildren;
  children?: ComponentChildren;
  id?: string;
}

export function Dialog({ open, onClose, title, closeLabel, footer, children, id }: DialogProps) {
  const { ref, handlers } = useModalDialog(open, onClose);
  const titleId = `${id ?? "dialog"}-title`;
  return (
    <dialog ref={ref} id={id} class="dialog" aria-labelledby={titleId} {...handlers}>
      {open && (
        <div class="dialog-inner">
          <div class="dialog-header">
            <h2 id={titleId} class="dialog-title">
              {title}
            </h2>
            <button
              type="button"
              class="btn btn-ghost btn-icon"
              aria-label={closeLabel}
              title={closeLabel}
              onClick={onClose}
            >
              <X size={18} aria-hidden="true" />
            </button>
          </div>
          {children}
          {footer && <div class="dialog-footer">{footer}</div>}
        </div>
      )}
    </dialog>
  );
}
