// What the dialog and the side sheet share: a native modal <dialog> opened and closed from a flag.
// The browser traps focus inside it and makes the page behind inert; Escape and a click on the
// backdrop ask to close; focus goes back to whatever had it when the dialog opened.
import type { ComponentChildren } from "preact";
import { X } from "lucide-preact";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";

function useModalDialog(open: boolean, onClose: () => void) {
  const ref = useRef<HTMLDialogElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  // In the same commit as the content, not after the next paint: otherwise, for a frame, the fields
  // are in the page while the dialog is still closed (focus and keys go past it to the page behind),
  // or the dialog is open and empty after its content went.
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      dialog.showModal();
    } else if (!open && dialog.open) {
      dialog.close();
      opener.current?.focus();
      opener.current = null;
    }
  }, [open]);

  // A dialog still open when its owner goes away gives focus back as well.
  useEffect(
    () => () => {
      if (ref.current?.open) opener.current?.focus();
    },
    [],
  );

  const handlers = {
    // Escape: the flag decides, so the owner's state and the element never disagree.
    onCancel: (event: Event) => {
      event.preventDefault();
      close.current();
    },
    // A click whose target is the <dialog> itself landed on the backdrop, outside the content.
    onClick: (event: MouseEvent) => {
      const dialog = ref.current;
      if (!dialog || event.target !== dialog) return;
      const r = dialog.getBoundingClientRect();
      const inside =
        event.clientX >= r.left &&
        event.clientX <= r.right &&
        event.clientY >= r.top &&
        event.clientY <= r.bottom;
      if (!inside) close.current();
    },
  };
  return { ref, handlers };
}

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  /** The accessible name of the close button in the corner. */
  closeLabel: string;
  children?: ComponentChildren;
  id?: string;
}

/** The frame both kinds share: a title, a close button in the corner, the content, an optional footer. */
export function ModalFrame({
  kind,
  open,
  onClose,
  title,
  closeLabel,
  children,
  footer,
  id,
}: ModalProps & { kind: "dialog" | "sheet"; footer?: ComponentChildren }) {
  const { ref, handlers } = useModalDialog(open, onClose);
  const titleId = `${id ?? kind}-title`;
  return (
    <dialog ref={ref} id={id} class={kind} aria-labelledby={titleId} {...handlers}>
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
          {/* The body alone scrolls, so nothing it holds can end up under the title or the buttons. */}
          <div class="dialog-body">{children}</div>
          {footer && <div class="dialog-footer">{footer}</div>}
        </div>
      )}
    </dialog>
  );
}
