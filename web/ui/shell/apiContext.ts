// The server operations every screen sends its requests through: the application's client, or a fake.
import type { ApiClient } from "../../api";
import { providedContext } from "./providedContext";

export const [ApiContext, useApi] = providedContext<ApiClient>("the API client");
