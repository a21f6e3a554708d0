SELECT 
  a.x
FROM 
  t a, 
  u b