// What the dialog and the side sheet share: a native modal <dialog> opened and closed from a flag.
// The browser traps focus inside it and makes the page behind inert; Escape and a click on the
// backdrop ask to close; focus goes back to whatever had it when the dialog opened.
import { useEffect, useRef } from "preact/hooks";

export function useModalDialog(open: boolean, onClose: () => void) {
  const ref = useRef<HTMLDialogElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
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
