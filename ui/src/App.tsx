import { RootView } from "./wizard/RootView";

export function App() {
  return <RootView />;
}
