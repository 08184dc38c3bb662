import { RootView } from "./app/RootView";

export function App() {
  return <RootView />;
}
