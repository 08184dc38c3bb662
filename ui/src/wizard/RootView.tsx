import { useCallback, useEffect, useState } from "react";
import { invoke } from "../host/bridge";
import { WelcomeView } from "../views/WelcomeView";
import { initialState, type AppState, type ServiceEnvironmentInfo } from "./state";

export function RootView() {
  const [state, setState] = useState<AppState>(initialState);
  const update = useCallback((patch: Partial<AppState>) => setState((s) => ({ ...s, ...patch })), []);

  useEffect(() => {
    invoke<ServiceEnvironmentInfo>("get_service_environment")
      .then((info) => update({ serviceEnvironment: info }))
      .catch(() => update({ serviceEnvironment: null }));
  }, [update]);

  return (
    <WelcomeView
      busy={false}
      serviceEnvironment={state.serviceEnvironment}
      backupType={state.backupType}
      onStart={() => update({ welcomeVisible: false })}
    />
  );
}
