// A side sheet sliding in from the left edge, five sixths of the window wide.
import type { ComponentChildren } from "preact";
import { X } from "lucide-preact";
import { useModalDialog } from "./modal";

export interface SheetProps {
  open: boolean;
  onClose: () => void;
  title: string;
  closeLabel: string;
  children?: ComponentChildren;
  id?: string;
}

export function Sheet({ open, onClose, title, closeLabel, children, id }: SheetProps) {
  const { ref, handlers } = useModalDialog(open, onClose);
  const titleId = `${id ?? "sheet"}-title`;
  return (
    <dialog ref={ref} id={id} class="sheet" aria-labelledby={titleId} {...handlers}>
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
        </div>
      )}
    </dialog>
  );
}
