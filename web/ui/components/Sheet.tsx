// A side sheet sliding in from the left edge, five sixths of the window wide.
import { ModalFrame, type ModalProps } from "./Modal";

export type SheetProps = ModalProps;

export function Sheet(props: SheetProps) {
  return <ModalFrame kind="sheet" {...props} />;
}
