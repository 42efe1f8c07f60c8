import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../api";
import { withProviders } from "../shell/testing/providers";
import { AuthScreen } from "./AuthScreen";

afterEach(cleanup);

/** A request the test settles by hand. */
function deferred() {
  let resolve!: () => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup() {
  const requests: {
    kind: "login" | "register";
    username: string;
    password: string;
    reply: ReturnType<typeof deferred>;
  }[] = [];
  const call = (kind: "login" | "register") => (username: string, password: string) => {
    const reply = deferred();
    requests.push({ kind, username, password, reply });
    return reply.promise;
  };
  const onAuthed = vi.fn();
  render(
    withProviders(<AuthScreen onAuthed={onAuthed} />, {
      api: { apiLogin: call("login"), apiRegister: call("register") },
    }),
  );
  const username = screen.getByLabelText("Username") as HTMLInputElement;
  const password = screen.getByLabelText("Password") as HTMLInputElement;
  const form = username.form!;
  const fill = (name: string, secret: string) => {
    fireEvent.input(username, { target: { value: name } });
    fireEvent.input(password, { target: { value: secret } });
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { requests, onAuthed, username, password, form, fill, settle };
}

describe("AuthScreen", () => {
  it("logs in with the fields as typed and hands over on success", async () => {
    const { requests, onAuthed, username, form, fill, settle } = setup();
    expect(document.activeElement).toBe(username);
    fill("  anna ", "pw");
    fireEvent.submit(form);
    expect(requests.map((r) => [r.kind, r.username, r.password])).toEqual([["login", "  anna ", "pw"]]);
    requests[0].reply.resolve();
    await settle();
    expect(onAuthed).toHaveBeenCalledTimes(1);
  });

  it("sends one request while one is outstanding", async () => {
    const { requests, form, fill, settle } = setup();
    fill("anna", "pw");
    fireEvent.submit(form);
    const button = screen.getByRole("button", { name: "Please wait\u2026" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.submit(form);
    expect(requests).toHaveLength(1);

    requests[0].reply.reject(new ApiError("Invalid username or password"));
    await settle();
    expect(screen.getByRole("button", { name: "Log In" })).toHaveProperty("disabled", false);
    fireEvent.submit(form);
    expect(requests).toHaveLength(2);
  });

  it.each<[string, unknown, string]>([
    ["the server's text", new ApiError("Invalid username or password"), "Invalid username or password"],
    ["the web view's own message", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["the fallback for a failure without a message", new Error(""), "Something went wrong"],
  ])("shows %s in the live region", async (_, failure, shown) => {
    const { requests, form, fill, settle } = setup();
    fill("anna", "pw");
    fireEvent.submit(form);
    requests[0].reply.reject(failure);
    await settle();
    expect(screen.getByRole("status").textContent).toBe(shown);
  });

  it("switching modes clears the error, keeps the fields and registers next", async () => {
    const { requests, username, password, form, fill, settle } = setup();
    fill("anna", "secret");
    fireEvent.submit(form);
    requests[0].reply.reject(new ApiError("Invalid username or password"));
    await settle();

    fireEvent.click(screen.getByRole("button", { name: "Register" }));
    expect(screen.getByRole("heading").textContent).toBe("Create an Account");
    expect(screen.getByRole("status").textContent).toBe("");
    expect([username.value, password.value]).toEqual(["anna", "secret"]);
    expect(password.autocomplete).toBe("new-password");
    expect(requests).toHaveLength(1);

    fireEvent.submit(form);
    expect(requests[1]).toMatchObject({ kind: "register", username: "anna", password: "secret" });
  });
});
