// A modal dialog with a title, a close button in its corner and a footer.
import type { ComponentChildren } from "preact";
import { ModalFrame, type ModalProps } from "./Modal";

export interface DialogProps extends ModalProps {
  footer?: ComponentChildren;
}

export function Dialog(props: DialogProps) {
  return <ModalFrame kind="dialog" {...props} />;
}
