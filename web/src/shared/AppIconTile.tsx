import { letterHue, letterOf } from './texts';

export interface AppIconTileProps {
  app: string;
  icon?: string | null;
  className: string;
}

export function AppIconTile({ app, icon, className }: AppIconTileProps) {
  if (typeof icon === 'string' && icon !== '')
    return <img className={`app-icon ${className}`} src={icon} alt="" />;
  return (
    <div
      className={`app-icon is-letter ${className}`}
      aria-hidden="true"
      style={{ background: `hsl(${letterHue(app)} 55% 46%)` }}
    >
      {letterOf(app)}
    </div>
  );
}
