SELECT 
  a.x
FROM 
  t a
WHERE 
   (  ( a.A = 1 AND 
  a.B = 2 ) OR 
  ( a.C = 3 )  ) 