// A context that has no default: a component that reads it outside its provider is a wiring fault,
// reported at once rather than hidden behind a stand-in value.
import { createContext, type Context } from "preact";
import { useContext } from "preact/hooks";

export function providedContext<T>(name: string): [Context<T | null>, () => T] {
  const context = createContext<T | null>(null);
  const use = (): T => {
    const value = useContext(context);
    if (value === null) throw new Error(`${name} is read outside its provider`);
    return value;
  };
  return [context, use];
}
