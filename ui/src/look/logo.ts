import logoMarkup from "./palvatrenook.svg?raw";

// The brand icon is the page icon's own drawing inlined, so the header needs
// no request of its own and the two can never drift apart.
export const LOGO_DATA_URL = "data:image/svg+xml," + encodeURIComponent(logoMarkup.trim());
