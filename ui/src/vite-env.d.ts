// Types of the build-time variables the page reads.
/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_USAGE_BASE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
